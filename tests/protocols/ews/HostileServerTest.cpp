// What a hostile, overloaded or broken Exchange server can send, and what
// the client makes of it: nesting without end, paging without end.
#include "EwsTestFixture.h"
#include "EwsXml.h"
#include "FindFolderOperation.h"

#include <QThread>

namespace {

QByteArray NestedDocument(int nLevels)
{
    QByteArray document;
    document.reserve(nLevels * 7 + 16);
    for (int i = 0; i < nLevels; ++i)
        document += "<a>";
    for (int i = 0; i < nLevels; ++i)
        document += "</a>";
    return document;
}

TEST(EwsXmlDepthTest, NestingIsLimitedWithAClearError)
{
    const struct
    {
        int nLevels;
        bool bOk;
    } cases[] = {
        {CEwsXmlElement::MaxDepth, true},
        {CEwsXmlElement::MaxDepth + 1, false},
        {100000, false},
    };
    for (const auto& c : cases) {
        CEwsXmlElement root;
        CString strError;
        bool bTooDeep = false;
        EXPECT_EQ(CEwsXmlElement::Parse(NestedDocument(c.nLevels), root, strError, &bTooDeep), c.bOk) << c.nLevels;
        EXPECT_EQ(bTooDeep, !c.bOk) << c.nLevels;
        if (!c.bOk) {
            EXPECT_TRUE(strError.contains(QString::number(CEwsXmlElement::MaxDepth))) << strError.toStdString();
        }
    }
}

// A tree built by hand may be deeper than any parsed one; taking it apart
// must not recurse. The thread's small stack makes a recursive destructor fail.
TEST(EwsXmlDepthTest, DeepTreeIsDestroyedWithoutRecursion)
{
    bool bDone = false;
    QThread* pThread = QThread::create([&bDone] {
        {
            CEwsXmlElement root;
            CEwsXmlElement* pLeaf = &root;
            for (int i = 0; i < 100000; ++i) {
                pLeaf->listChildren.append(CEwsXmlElement());
                pLeaf = &pLeaf->listChildren.last();
                pLeaf->strName = QStringLiteral("a");
            }
            // A copy shares its children; destroying it must leave the original whole.
            { const CEwsXmlElement copy = root; }
            EXPECT_EQ(root.listChildren.first().strName, QStringLiteral("a"));
        }
        bDone = true;
    });
    pThread->setStackSize(512 * 1024);
    pThread->start();
    pThread->wait();
    delete pThread;
    EXPECT_TRUE(bDone);
}

TEST_F(EwsFixture, DeeplyNestedReplyIsRefusedWithAClearError)
{
    auto pClient = UserClient();
    ASSERT_TRUE(pClient);
    const QByteArray deep = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" +
                            NestedDocument(100000) + "</s:Body></s:Envelope>";
    m_server.InjectReply(QString::fromLatin1(CFakeExchange::EwsPath), CFakeHttpReply::Text(200, "text/xml", deep));
    std::unique_ptr<ExchangeFolderInfo> pInfo;
    CString strError;
    EXPECT_FALSE(pClient->GetFolderInfo(QStringLiteral("inbox"), pInfo, strError));
    EXPECT_EQ(strError, QStringLiteral("The response received from the service is nested more than %1 elements deep.")
                            .arg(CEwsXmlElement::MaxDepth));
    EXPECT_TRUE(pClient->GetFolderInfo(QStringLiteral("inbox"), pInfo, strError)) << strError.toStdString();
}

// A server that always has one more page of folders.
TEST_F(EwsFixture, FolderPagingEndsAfterABoundedNumberOfPages)
{
    auto pClient = UserClient();
    ASSERT_TRUE(pClient);
    const QByteArray page =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
        "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><s:Body><m:FindFolderResponse>"
        "<m:ResponseMessages><m:FindFolderResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode>"
        "<m:RootFolder IndexedPagingOffset=\"1\" TotalItemsInView=\"999999\" IncludesLastItemInRange=\"false\"><t:Folders>"
        "<t:Folder><t:FolderId Id=\"AQAnAH\" ChangeKey=\"AQAAABY\"/><t:DisplayName>Again</t:DisplayName></t:Folder>"
        "</t:Folders></m:RootFolder></m:FindFolderResponseMessage></m:ResponseMessages></m:FindFolderResponse>"
        "</s:Body></s:Envelope>";
    m_server.SetLogBodies(false);
    m_server.ClearRequestLog();
    m_server.InjectReply(QString::fromLatin1(CFakeExchange::EwsPath), CFakeHttpReply::Text(200, "text/xml", page),
                         CFindFolderOperation::MaxPages + 1);
    bool bExists = false;
    std::unique_ptr<ExchangeFolderInfo> pInfo;
    CString strError;
    EXPECT_FALSE(pClient->FolderExists(QStringLiteral("msgfolderroot"), QStringLiteral("Inbox"), bExists, pInfo,
                                       strError));
    EXPECT_EQ(strError, QStringLiteral("The folder list did not end after %1 pages.").arg(CFindFolderOperation::MaxPages));
    EXPECT_EQ(m_server.RequestLog().size(), CFindFolderOperation::MaxPages);
}

} // namespace
