// What a hostile, overloaded or broken Exchange server can send, and what
// the client makes of it: nesting without end, paging without end.
#include "EwsTestFixture.h"
#include "EwsXml.h"
#include "FindFolderOperation.h"
#include "ProcessMemory.h"

#include <QThread>

namespace {

QByteArray NestedDocument(int nLevels)
{
    // Each level adds "<a>" (3 bytes) and "</a>" (4 bytes), 7 in all, which is why the reserve is
    // nLevels * 7. For example, 2 levels give "<a><a></a></a>", 14 bytes.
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
        QString strError;
        bool bTooDeep = false;
        // bTooDeep lets the caller tell a depth refusal apart from other parse errors. It must be
        // set on every refused case and left false on every accepted one.
        EXPECT_EQ(CEwsXmlElement::Parse(NestedDocument(c.nLevels), root, strError, &bTooDeep), c.bOk) << c.nLevels;
        EXPECT_EQ(bTooDeep, !c.bOk) << c.nLevels;
        if (!c.bOk) {
            // The error text must name the limit itself, so the user can see how deep is allowed.
            EXPECT_TRUE(strError.contains(QString::number(CEwsXmlElement::MaxDepth))) << strError.toStdString();
        }
    }
}

// An operation response of about nBytes made of one element repeated.
QByteArray Flood(const QByteArray& unit, qsizetype nBytes)
{
    const QByteArray head = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><FindItemResponse>";
    const QByteArray tail = "</FindItemResponse></s:Body></s:Envelope>";
    QByteArray document;
    // The loop below stops once the document reaches nBytes, head included. It overshoots by less
    // than one unit, so this reserve plus the tail covers the final size.
    document.reserve(nBytes + head.size() + tail.size());
    document += head;
    while (document.size() < nBytes)
        document += unit;
    return document + tail;
}

TEST(EwsXmlMemoryTest, AnAnswerCostsASmallMultipleOfItsSize)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's own bookkeeping is in every allocation: the multiple says nothing here";
#endif
    // Memory is counted from a fresh peak, as the whole process sees it.
    // The flood of empty elements is refused on the first reading, before a
    // tree is built; the smallest elements still allowed are read.
    constexpr qsizetype kBytes = 8 * 1024 * 1024;
    const struct
    {
        const char* chName;
        QByteArray unit;
        bool bRead;
    } cases[] = {
        {"empty elements", "<a/>", false},
        {"short elements with text", "<a>0123456789</a>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chName);
        CHttpResponse http;
        http.nStatusCode = 200;
        http.body = Flood(c.unit, kBytes);
        // VmHWM is the process's peak resident size and VmRSS its current resident size. The test
        // is skipped where the peak cannot be reset or read.
        if (!ResetPeakMemory() || ProcessStatusKb("VmHWM:") < 0)
            GTEST_SKIP() << "the peak memory of the process cannot be measured here";
        const qint64 nBeforeKb = ProcessStatusKb("VmRSS:");
        {
            CEwsResponse response;
            CEwsError error;
            // The empty-element flood must be refused, and the text-bearing flood must be read in
            // full.
            EXPECT_EQ(EwsResponseReader::Read(http, response, error), c.bRead) << error.strMessage.toStdString();
            if (!c.bRead) {
                // The node cap comes from MaxNodes applied to the body's byte count, so the
                // allowed number of nodes grows with the size of the answer.
                EXPECT_EQ(error.strMessage,
                          QStringLiteral("The response received from the service holds more than %1 elements and "
                                         "attributes, too many for its %2 bytes.")
                              .arg(CEwsXmlElement::MaxNodes(http.body.size()))
                              .arg(http.body.size()));
            }
        }
        // The peak covers everything Read allocated, including the tree freed at the end of the
        // scope above. The kB difference is converted to bytes.
        const qint64 nPeakBytes = (ProcessStatusKb("VmHWM:") - nBeforeKb) * 1024;
        // The peak growth must stay below 20 times the body size. The streamed ratio shows the
        // measured multiple when this fails.
        EXPECT_LT(nPeakBytes, 20 * http.body.size()) << nPeakBytes / double(http.body.size()) << " x its size";
    }
}

// A tree built by hand may be deeper than any parsed one; taking it apart
// must not recurse. The thread's small stack makes a recursive destructor fail.
TEST(EwsXmlDepthTest, DeepTreeIsDestroyedWithoutRecursion)
{
    bool bDone = false;
    // The tree is built and destroyed on a thread with a 512 KiB stack. A destructor that recursed
    // once per level over 100000 levels would overflow that stack and crash the run.
    QThread* pThread = QThread::create([&bDone] {
        {
            CEwsXmlElement root;
            CEwsXmlElement* pLeaf = &root;
            for (int i = 0; i < 100000; ++i) {
                // Each list gets exactly one append before pLeaf moves down into it, and no list
                // is touched again. Earlier pointers therefore stay valid, because no list they
                // point into grows again.
                pLeaf->listChildren.append(CEwsXmlElement());
                pLeaf = &pLeaf->listChildren.last();
                pLeaf->strName = QStringLiteral("a");
            }
            // A copy shares its children; destroying it must leave the original whole.
            { const CEwsXmlElement copy = root; }
            EXPECT_EQ(root.listChildren.first().strName, QStringLiteral("a"));
        }
        // bDone is set only after the whole tree, the copy included, has been destroyed inside the
        // lambda.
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
    // 100000 levels inside a valid SOAP envelope, far past MaxDepth, are served as the answer to
    // the next EWS call.
    const QByteArray deep = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" +
                            NestedDocument(100000) + "</s:Body></s:Envelope>";
    m_server.InjectReply(QString::fromLatin1(CFakeExchange::EwsPath), CFakeHttpReply::Text(200, "text/xml", deep));
    std::unique_ptr<ExchangeFolderInfo> pInfo;
    QString strError;
    EXPECT_FALSE(pClient->GetFolderInfo(QStringLiteral("inbox"), pInfo, strError));
    // The client call passes on the reader's depth error unchanged, with the limit named in it.
    EXPECT_EQ(strError, QStringLiteral("The response received from the service is nested more than %1 elements deep.")
                            .arg(CEwsXmlElement::MaxDepth));
    // The next call succeeds, so the refused reply leaves the client usable and the fake server
    // answering normally again.
    EXPECT_TRUE(pClient->GetFolderInfo(QStringLiteral("inbox"), pInfo, strError)) << strError.toStdString();
}

// A server that always has one more page of folders.
TEST_F(EwsFixture, FolderPagingEndsAfterABoundedNumberOfPages)
{
    auto pClient = UserClient();
    ASSERT_TRUE(pClient);
    // The page claims an offset of 1, a huge total and IncludesLastItemInRange="false", so a
    // client that trusted the server would ask for another page forever.
    const QByteArray page =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
        "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><s:Body><m:FindFolderResponse>"
        "<m:ResponseMessages><m:FindFolderResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode>"
        "<m:RootFolder IndexedPagingOffset=\"1\" TotalItemsInView=\"999999\" IncludesLastItemInRange=\"false\"><t:Folders>"
        "<t:Folder><t:FolderId Id=\"AQAnAH\" ChangeKey=\"AQAAABY\"/><t:DisplayName>Again</t:DisplayName></t:Folder>"
        "</t:Folders></m:RootFolder></m:FindFolderResponseMessage></m:ResponseMessages></m:FindFolderResponse>"
        "</s:Body></s:Envelope>";
    // Bodies are not logged, to keep the log small over many requests. The log is also cleared, so
    // it counts only the paging requests made from here on.
    m_server.SetLogBodies(false);
    m_server.ClearRequestLog();
    // One more reply than MaxPages is injected, so the fake server still has an endless page to
    // give when the client stops. The stop is therefore the client's own.
    m_server.InjectReply(QString::fromLatin1(CFakeExchange::EwsPath), CFakeHttpReply::Text(200, "text/xml", page),
                         CFindFolderOperation::MaxPages + 1);
    bool bExists = false;
    std::unique_ptr<ExchangeFolderInfo> pInfo;
    QString strError;
    EXPECT_FALSE(pClient->FolderExists(QStringLiteral("msgfolderroot"), QStringLiteral("Inbox"), bExists, pInfo,
                                       strError));
    EXPECT_EQ(strError, QStringLiteral("The folder list did not end after %1 pages.").arg(CFindFolderOperation::MaxPages));
    // The client sends exactly MaxPages requests before it gives up with the error above.
    EXPECT_EQ(m_server.RequestLog().size(), CFindFolderOperation::MaxPages);
}

} // namespace
