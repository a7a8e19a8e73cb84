// Every request the client sends and every answer the fake server gives, over
// a run of all operations with their error paths, validates against the
// published EWS schema (../shared/ews-schema/validate, needs xmllint).
#include "CreateItemOperation.h"
#include "EwsAddress.h"
#include "EwsTestFixture.h"
#include "ExchangeService.h"
#include "FindFolderOperation.h"
#include "MailMessage.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

class SchemaConformanceTest : public EwsFixture
{
protected:
    void RunAllOperations()
    {
        // With a page size of 2 and three added folders, the inbox listing needs more than one
        // page, so paged FindFolder traffic gets validated too.
        m_pExchange->SetMaxPageSize(2);
        // The name holds &, < and >, and the sequence "]]>", so escaping in both requests and
        // replies is exercised.
        m_pExchange->AddFolder(UserFolderId("inbox"), QStringLiteral("A & B <c> ]]>"));
        m_pExchange->AddFolder(UserFolderId("inbox"), QStringLiteral("Two"));
        m_pExchange->AddFolder(UserFolderId("inbox"), QStringLiteral("Three"));

        auto pClient = UserClient();
        ASSERT_TRUE(pClient);
        // With the slash separator on, "Inbox/A & B <c> ]]>" below is read as a path of two folder
        // names.
        pClient->SetUseSlashAsFolderSeparator(true);
        QString strError;
        std::unique_ptr<ExchangeMailboxInfo> pMailbox;
        ASSERT_TRUE(pClient->GetMailboxInfo(kUser, pMailbox, strError)) << strError.toStdString();
        std::unique_ptr<ExchangeFolderInfo> pInfo;
        pClient->GetFolderInfo(QStringLiteral("archivemsgfolderroot"), pInfo, strError);
        pClient->GetFolderInfo(QStringLiteral("publicfoldersroot"), pInfo, strError);
        // A malformed folder address whose reply must still validate.
        pClient->GetFolderInfo(QStringLiteral("5:%%%%%"), pInfo, strError);
        bool bExists = false;
        pClient->FolderExists(pMailbox->RootUri, QStringLiteral("Inbox/A & B <c> ]]>"), bExists, pInfo, strError);
        EXPECT_TRUE(bExists);
        pClient->FolderExists(pMailbox->RootUri, QStringLiteral("Calendar"), bExists, pInfo, strError);
        pClient->CreateFolder(pMailbox->InboxUri, QStringLiteral("New ]]> & <folder>"), pInfo, strError);
        // "Two" already exists under the inbox, so this create takes the folder-exists error path.
        pClient->CreateFolder(pMailbox->InboxUri, QStringLiteral("Two"), pInfo, strError);
        QString strItem, strMoved;
        ASSERT_TRUE(pClient->AppendMessage(MailMessage(QByteArray("Subject: s\r\nDate: 1 Jul 2003 10:52:37 +0000\r\n\r\nb\r\n")),
                                           strItem, strError));
        // An append whose answer is lost is looked for in the Inbox.
        m_pExchange->InjectLostReply(QStringLiteral("CreateItem"), CFakeHttpReply::Text(200, "text/html", "<lost"));
        QString strFound;
        // The lost CreateItem answer is not XML, yet the append still reports success with an item
        // id.
        EXPECT_TRUE(pClient->AppendMessage(MailMessage(QByteArray("Subject: lost\r\n\r\nb\r\n")), strFound, strError));
        pClient->SetReadFlag(strItem, true, strError);
        pClient->MoveItem(strItem, pMailbox->SentItemsUri, strMoved, strError);
        // After the move, strItem no longer names an item, so this request takes the not-found
        // path.
        pClient->MoveItem(strItem, pMailbox->SentItemsUri, strMoved, strError); // the old id is gone now
        pClient->SetReadFlag(strMoved, false, strError);
        pClient->DeleteItem(strMoved, strError);
        pClient->DeleteItem(strMoved, strError); // gone already
        QList<EWSContact> listContacts;
        pClient->GetMailboxes(listContacts, strError);
        m_pExchange->InjectResponseError(QStringLiteral("GetFolder"), QStringLiteral("ErrorInternalServerError"),
                                         QStringLiteral("An internal server error occurred."));
        pClient->GetFolderInfo(QStringLiteral("inbox"), pInfo, strError);
        m_pExchange->InjectFault(QStringLiteral(""), QStringLiteral("ErrorServerBusy"),
                                 QStringLiteral("The server cannot service this request right now. Try again later."));
        // The waiter returns true at once without waiting, so the busy and fault retries below add
        // no real delay.
        pClient->Service().RetryPolicy().SetWaiter([](int) { return true; });
        pClient->GetFolderInfo(QStringLiteral("inbox"), pInfo, strError);
        m_pExchange->InjectServerBusy(QStringLiteral("GetFolder"), 5000);
        pClient->GetFolderInfo(QStringLiteral("inbox"), pInfo, strError);

        pClient->ImpersonateUser(kGroup);
        // Impersonating the group is refused with a fault, which also has to validate.
        pClient->GetMailboxInfo(kGroup, pMailbox, strError); // fault: impersonation refused

        ExchangeService service;
        service.SetCredentials(WebCredentials{kAdmin, kAdminPassword});
        service.SetUrl(m_pExchange->EwsUrl());
        service.SetImpersonatedUserId(ImpersonatedUserId{kUser});
        Folder folder;
        Folder::Bind(service, WellKnownFolderName::Calendar, folder, strError);
        EmailMessage message(service);
        message.SetMimeContent(MimeContent{QStringLiteral("UTF-8"), "Subject: raw\r\n\r\n\x01\xff"});
        message.SetExtendedProperty({0x0E07, MapiPropertyType::Integer}, 1, strError);
        message.SetExtendedProperty({0x0E06, MapiPropertyType::SystemTime}, QDateTime::currentDateTimeUtc(), strError);
        message.SetIsRead(true);
        message.Save(UserFolderId("inbox"), strError);
        // An empty target id takes the save's error path.
        message.Save(QString(), strError);
    }
};

TEST_F(SchemaConformanceTest, AllTrafficValidates)
{
    const QString strShared = SharedFolder();
    const QString strValidate = strShared + QStringLiteral("/ews-schema/validate");
    if (strShared.isEmpty() || !QFileInfo::exists(strValidate))
        GTEST_SKIP() << "EWS schema folder absent";
    if (QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty())
        GTEST_SKIP() << "xmllint absent (Debian package libxml2-utils)";

    RunAllOperations();
    CTempFolder folder;
    QStringList listFiles;
    QSet<QString> setOperations;
    int n = 0;
    for (const CFakeLoggedExchange& exchange : m_server.RequestLog()) {
        if (exchange.request.strPath != QLatin1String(CFakeExchange::EwsPath))
            continue;
        // The index is zero-padded to three digits, so file names sort in request order: with n =
        // 7 the files are "007-request.xml" and "007-reply.xml".
        const QString strRequest = QStringLiteral("%1-request.xml").arg(n, 3, 10, QLatin1Char('0'));
        const QString strReply = QStringLiteral("%1-reply.xml").arg(n++, 3, 10, QLatin1Char('0'));
        ASSERT_TRUE(folder.WriteFile(strRequest, exchange.request.body));
        listFiles << folder.FilePath(strRequest);
        // Only replies whose first header starts with text/xml are written, so the "<lost" HTML
        // answer is left out of the files given to the validator.
        if (exchange.reply.listHeaders.value(0).second.startsWith("text/xml")) {
            ASSERT_TRUE(folder.WriteFile(strReply, exchange.reply.body));
            listFiles << folder.FilePath(strReply);
        }
        const int nBody = exchange.request.body.indexOf("<soap:Body><m:");
        // 14 is the length of "<soap:Body><m:". The next 12 characters start the operation
        // element's name and serve as a rough key for counting distinct operations.
        setOperations.insert(QString::fromLatin1(exchange.request.body.mid(nBody + 14, 12)));
    }
    // Fewer than 40 files would mean the run above stopped early, and the validation would then
    // prove little.
    ASSERT_GE(listFiles.size(), 40);
    QProcess validate;
    validate.start(QStringLiteral("sh"), QStringList{strValidate} + listFiles);
    // Waits up to 120 seconds for the validator, then requires exit code 0. On failure the
    // validator's stderr is shown.
    ASSERT_TRUE(validate.waitForFinished(120000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardError().toStdString();
    EXPECT_GE(setOperations.size(), 7);
}

} // namespace
