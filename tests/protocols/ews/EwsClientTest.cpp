// The EWS client against the fake Exchange server: login, mailbox
// information, folders, the append/move/read-flag road of a message, the
// directory listing and every kind of failure.
#include "Base64EnvelopeDevice.h"
#include "EwsAddress.h"
#include "EwsTestFixture.h"
#include "MailMessage.h"

namespace {

// Builds a message with a folded Received header, a Date with a +0200 offset and a body containing
// a bare CR, a bare LF, 8-bit bytes and a lone "." line. Any rewriting of these bytes on the way
// through the server shows up in a byte comparison.
QByteArray SampleMime(const QByteArray& strSubject)
{
    QByteArray mime = "Received: from mx.example (mx.example [192.0.2.1])\r\n\tby mail.example; Mon, 3 Jun 2019 10:00:00 +0000\r\n"
                      "From: Alice <alice@example.org>\r\nTo: user@contoso.test\r\n"
                      "Subject: " + strSubject + "\r\nDate: Mon, 3 Jun 2019 11:22:33 +0200\r\n"
                      "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n"
                      "Content-Transfer-Encoding: 8bit\r\n\r\n";
    mime += "Gr\xfc\xdf" "e, bare CR\r and LF\n and NUL-free 8-bit bytes \xe9\xff\r\n.\r\n";
    return mime;
}

TEST_F(EwsFixture, LoginAcceptedOrRefusedWithThe401Text)
{
    EXPECT_TRUE(AdminClient());
    QString strError;
    auto pClient = EWSClient::GetEWSClient(m_pExchange->EwsUrl(),
                                           NetworkCredential{kAdmin, QStringLiteral("Wrong&Secret"), {}}, 0, strError);
    EXPECT_FALSE(pClient);
    EXPECT_EQ(strError, QStringLiteral("The request failed. The remote server returned an error: (401) Unauthorized."));
    EXPECT_GE(strError.indexOf(QStringLiteral("401")), 1);
    // The wrong password must not be echoed in the error text.
    EXPECT_FALSE(strError.contains(QStringLiteral("Wrong&Secret")));
}

TEST_F(EwsFixture, MailboxInfoUnderImpersonation)
{
    auto pClient = UserClient();
    ASSERT_TRUE(pClient);
    std::unique_ptr<ExchangeMailboxInfo> pInfo;
    QString strError;
    ASSERT_TRUE(pClient->GetMailboxInfo(kUser, pInfo, strError)) << strError.toStdString();
    ASSERT_TRUE(pInfo);
    // Each returned URI is cut back to its folder id and compared with the fake server's
    // well-known folder of that name.
    EXPECT_EQ(EwsAddress::IdFromUri(pInfo->RootUri), UserFolderId("msgfolderroot"));
    EXPECT_EQ(EwsAddress::IdFromUri(pInfo->MailboxUri), UserFolderId("root"));
    EXPECT_EQ(EwsAddress::IdFromUri(pInfo->InboxUri), UserFolderId("inbox"));
    EXPECT_EQ(EwsAddress::IdFromUri(pInfo->SentItemsUri), UserFolderId("sentitems"));
    EXPECT_EQ(EwsAddress::IdFromUri(pInfo->JunkeMailsUri), UserFolderId("junkemail"));
    EXPECT_EQ(EwsAddress::IdFromUri(pInfo->CalendarUri), UserFolderId("calendar"));
    EXPECT_EQ(EwsAddress::IdFromUri(pInfo->TasksUri), UserFolderId("tasks"));
    // No submission folder URI is filled in.
    EXPECT_TRUE(pInfo->SubmissionUri.isEmpty());

    // One anchor header, the impersonation header, the version header.
    const CFakeLoggedExchange last = m_server.RequestLog().last();
    // Header names are compared without case. Exactly one anchor is expected, so the client must
    // not add a second one beside the one UserClient set.
    int nAnchors = 0;
    for (const auto& header : last.request.listHeaders)
        nAnchors += header.first.compare("X-AnchorMailbox", Qt::CaseInsensitive) == 0 ? 1 : 0;
    EXPECT_EQ(nAnchors, 1);
    // The body must carry the impersonated address, the version header and the mailbox address.
    // Exchange2013_SP1 is the version sent when no setting overrides it.
    EXPECT_TRUE(last.request.body.contains("<t:SmtpAddress>user@contoso.test</t:SmtpAddress>"));
    EXPECT_TRUE(last.request.body.contains("<t:RequestServerVersion Version=\"Exchange2013_SP1\"/>"));
    EXPECT_TRUE(last.request.body.contains("<t:EmailAddress>user@contoso.test</t:EmailAddress>"));
}

TEST_F(EwsFixture, RequestServerVersionIsASetting)
{
    // The version setting is given in the same scope as the CA file entry; the next request's body
    // must carry it.
    CScopedSettings settings({{"ExtraCaFile", TestCertificates().strCaFile}, {"EwsRequestServerVersion", "Exchange2010_SP2"}});
    auto pClient = UserClient();
    ASSERT_TRUE(pClient);
    std::unique_ptr<ExchangeFolderInfo> pInfo;
    QString strError;
    ASSERT_TRUE(pClient->GetFolderInfo(QStringLiteral("inbox"), pInfo, strError)) << strError.toStdString();
    EXPECT_TRUE(m_server.RequestLog().last().request.body.contains("Version=\"Exchange2010_SP2\""));
}

TEST_F(EwsFixture, MailboxInfoFailures)
{
    // Each case gives the login, the user to impersonate (none when empty), the mailbox asked for
    // and the exact expected error text.
    const struct
    {
        QString strLogin;
        QString strPassword;
        QString strImpersonate;
        QString strMailbox;
        const char* pszError;
    } cases[] = {
        // A login without the impersonation right.
        {kUser, QStringLiteral("user-pass"), kOther, kOther,
         "The account does not have permission to impersonate the requested user."},
        // Group mailboxes refuse direct impersonation.
        {kAdmin, kAdminPassword, kGroup, kGroup, "The account does not have permission to impersonate the requested user."},
        {kAdmin, kAdminPassword, QStringLiteral("nobody@contoso.test"), QStringLiteral("nobody@contoso.test"),
         "The SMTP address has no mailbox associated with it."},
        // Without impersonation, another user's mailbox is not open to the login.
        {kAdmin, kAdminPassword, QString(), kOther, "Access is denied. Check credentials and try again."},
    };
    for (const auto& c : cases) {
        QString strError;
        // A fresh client per case, so impersonation set in one case cannot carry into the next.
        auto pClient = EWSClient::GetEWSClient(m_pExchange->EwsUrl(), NetworkCredential{c.strLogin, c.strPassword, {}},
                                               0, strError);
        ASSERT_TRUE(pClient) << strError.toStdString();
        if (!c.strImpersonate.isEmpty())
            pClient->ImpersonateUser(c.strImpersonate);
        std::unique_ptr<ExchangeMailboxInfo> pInfo;
        EXPECT_FALSE(pClient->GetMailboxInfo(c.strMailbox, pInfo, strError));
        // On failure the output pointer stays empty.
        EXPECT_FALSE(pInfo);
        EXPECT_EQ(strError, QString::fromUtf8(c.pszError)) << c.strMailbox.toStdString();
    }
}

TEST_F(EwsFixture, GroupMailboxOpenedThroughAMember)
{
    QString strError;
    // An app token is used instead of a password; the request log shows it went out with the
    // Bearer scheme.
    auto pClient = EWSClient::GetEWSClient(m_pExchange->EwsUrl(), OAuthNetworkCredential{kUser, kAppToken}, strError);
    ASSERT_TRUE(pClient) << strError.toStdString();
    // The anchor points at the group while impersonation names kUser, whom the fixture made a
    // member. Direct impersonation of the group is refused in MailboxInfoFailures.
    pClient->AddHeader(QStringLiteral("X-AnchorMailbox"), kGroup);
    pClient->ImpersonateUser(kUser);
    std::unique_ptr<ExchangeMailboxInfo> pInfo;
    ASSERT_TRUE(pClient->GetMailboxInfo(kGroup, pInfo, strError)) << strError.toStdString();
    EXPECT_EQ(EwsAddress::IdFromUri(pInfo->InboxUri), m_pExchange->DistinguishedFolderId(kGroup, "inbox"));
    EXPECT_EQ(m_server.RequestLog().last().request.strAuthScheme, QStringLiteral("Bearer"));

    pClient->ResetImpersonation();
    // Without the member's impersonation the same request fails.
    EXPECT_FALSE(pClient->GetMailboxInfo(kGroup, pInfo, strError));
}

TEST_F(EwsFixture, ArchiveAndPublicFolderRoots)
{
    auto pClient = UserClient();
    ASSERT_TRUE(pClient);
    std::unique_ptr<ExchangeFolderInfo> pInfo;
    QString strError;
    ASSERT_TRUE(pClient->GetFolderInfo(QStringLiteral("archivemsgfolderroot"), pInfo, strError)) << strError.toStdString();
    ASSERT_TRUE(pInfo);
    EXPECT_EQ(EwsAddress::IdFromUri(pInfo->Uri), UserFolderId("archivemsgfolderroot"));
    ASSERT_TRUE(pClient->GetFolderInfo(QStringLiteral("publicfoldersroot"), pInfo, strError)) << strError.toStdString();
    EXPECT_EQ(EwsAddress::IdFromUri(pInfo->Uri), m_pExchange->PublicFoldersRootId());

    // After the archive and the public folders are switched off, each root lookup fails with its
    // own text, and LastError keeps the response code.
    m_pExchange->SetArchive(kUser, false);
    m_pExchange->SetPublicFolders(false);
    EXPECT_FALSE(pClient->GetFolderInfo(QStringLiteral("archivemsgfolderroot"), pInfo, strError));
    EXPECT_EQ(strError, QStringLiteral("The specified folder could not be found in the store."));
    EXPECT_EQ(pClient->LastError().strResponseCode, QStringLiteral("ErrorFolderNotFound"));
    EXPECT_FALSE(pClient->GetFolderInfo(QStringLiteral("publicfoldersroot"), pInfo, strError));
    EXPECT_EQ(strError, QStringLiteral("There are no public folder servers available."));
}

TEST_F(EwsFixture, FolderExistsWalksTypedFoldersPageByPage)
{
    // With at most two folders per page, the inbox's five children take three pages (2, 2 and 1),
    // which is why at least three FindFolder calls are expected at the end.
    m_pExchange->SetMaxPageSize(2);
    const QString strInbox = UserFolderId("inbox");
    for (const char* pszName : {"One", "Two", "Three", "Four", "Five"})
        m_pExchange->AddFolder(strInbox, QString::fromLatin1(pszName));
    const QString strFive = m_pExchange->ChildFolders(strInbox).last().strId;
    // The nested folder "Deep" goes under the last child, so a three-level path can be walked.
    m_pExchange->AddFolder(strFive, QStringLiteral("Deep"));

    auto pClient = UserClient();
    ASSERT_TRUE(pClient);
    std::unique_ptr<ExchangeMailboxInfo> pMailbox;
    QString strError;
    ASSERT_TRUE(pClient->GetMailboxInfo(kUser, pMailbox, strError)) << strError.toStdString();

    // Path parts match regardless of case, and the reported type follows the folder kind. With '/'
    // as separator a backslash is part of the name; with it off, '\' separates.
    const struct
    {
        bool bSlash;
        const char* pszPath;
        bool bExists;
        const char* pszType;
    } cases[] = {
        {true, "Inbox", true, "Folder"},
        {true, "inbox/five/DEEP", true, "Folder"},
        {true, "Calendar", true, "CalendarFolder"},
        {true, "Contacts", true, "ContactsFolder"},
        {true, "Tasks", true, "TasksFolder"},
        {true, "Inbox/Six", false, ""},
        {true, "Inbox\\Five", false, ""}, // '\' is part of the name when '/' separates
        {false, "Inbox\\Five", true, "Folder"},
    };
    for (const auto& c : cases) {
        // The separator setting is changed on the same client from case to case.
        pClient->SetUseSlashAsFolderSeparator(c.bSlash);
        bool bExists = false;
        std::unique_ptr<ExchangeFolderInfo> pInfo;
        ASSERT_TRUE(pClient->FolderExists(pMailbox->RootUri, QString::fromLatin1(c.pszPath), bExists, pInfo, strError))
            << strError.toStdString();
        EXPECT_EQ(bExists, c.bExists) << c.pszPath;
        // Folder info is returned exactly when the folder exists.
        EXPECT_EQ(bool(pInfo), c.bExists) << c.pszPath;
        if (pInfo) {
            EXPECT_EQ(pInfo->FolderType, QString::fromLatin1(c.pszType)) << c.pszPath;
        }
    }
    EXPECT_GE(m_pExchange->OperationCount(QStringLiteral("FindFolder")), 3);
}

TEST_F(EwsFixture, CreateFolderKeepsNamesAsData)
{
    auto pClient = UserClient();
    ASSERT_TRUE(pClient);
    pClient->SetUseSlashAsFolderSeparator(true);
    const QString strInboxUri = EwsAddress::MakeUri(UserFolderId("inbox"));
    // The names contain XML special characters, quotes, the CDATA end marker and non-ASCII text,
    // including a character outside the Basic Multilingual Plane. Each must be stored and returned
    // exactly.
    for (const QString& strName : {QStringLiteral("A & B"), QStringLiteral("<x> \"q\" 'a'"), QStringLiteral("end ]]> here"),
                                   QStringLiteral("Überweisungen 📨")}) {
        std::unique_ptr<ExchangeFolderInfo> pInfo;
        QString strError;
        ASSERT_TRUE(pClient->CreateFolder(strInboxUri, strName, pInfo, strError)) << strError.toStdString();
        ASSERT_TRUE(pInfo);
        EXPECT_EQ(pInfo->DisplayName, strName);
        const auto folder = m_pExchange->Folder(EwsAddress::IdFromUri(pInfo->Uri));
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder->strDisplayName, strName);
        // New folders get the mail folder class and sit directly under the inbox.
        EXPECT_EQ(folder->strFolderClass, QStringLiteral("IPF.Note"));
        EXPECT_EQ(folder->strParentId, UserFolderId("inbox"));
        bool bExists = false;
        ASSERT_TRUE(pClient->FolderExists(strInboxUri, strName, bExists, pInfo, strError));
        EXPECT_TRUE(bExists);

        // Creating the same name again under the same parent fails with ErrorFolderExists.
        EXPECT_FALSE(pClient->CreateFolder(strInboxUri, strName, pInfo, strError));
        EXPECT_EQ(strError, QStringLiteral("A folder with the specified name already exists."));
        EXPECT_EQ(pClient->LastError().strResponseCode, QStringLiteral("ErrorFolderExists"));
    }
}

TEST_F(EwsFixture, AppendedMessageIsMovedReadAndByteIdentical)
{
    auto pClient = UserClient();
    ASSERT_TRUE(pClient);
    const QString strTarget = m_pExchange->AddFolder(UserFolderId("inbox"), QStringLiteral("Target"));
    // The subject holds XML special characters.
    const QByteArray mime = SampleMime("Hello & <welcome>");
    MailMessage message(mime);
    QString strItem, strMoved, strError;
    ASSERT_TRUE(pClient->AppendMessage(message, strItem, strError)) << strError.toStdString();
    ASSERT_FALSE(strItem.isEmpty());
    ASSERT_EQ(m_pExchange->ItemsIn(UserFolderId("inbox")).size(), 1);
    ASSERT_TRUE(pClient->SetReadFlag(strItem, true, strError)) << strError.toStdString();
    // MakeUri appends its second argument after the id; IdFromUri later drops it by means of the
    // length prefix.
    ASSERT_TRUE(pClient->MoveItem(strItem, EwsAddress::MakeUri(strTarget, QStringLiteral("ck")), strMoved, strError))
        << strError.toStdString();
    ASSERT_FALSE(strMoved.isEmpty());
    ASSERT_TRUE(pClient->SetReadFlag(strMoved, true, strError)) << strError.toStdString();

    EXPECT_TRUE(m_pExchange->ItemsIn(UserFolderId("inbox")).isEmpty());
    const QList<CFakeExchangeItem> listItems = m_pExchange->ItemsIn(strTarget);
    ASSERT_EQ(listItems.size(), 1);
    const CFakeExchangeItem& item = listItems.first();
    EXPECT_EQ(item.strId, EwsAddress::IdFromUri(strMoved));
    // The stored MIME must match byte for byte, including the bare CR and LF and the 8-bit bytes.
    EXPECT_EQ(item.mime, mime);
    EXPECT_TRUE(item.bIsRead);
    EXPECT_EQ(item.nMessageFlags & 0x0008, 0) << "a migrated item must not be a draft";
    // The delivery time comes from the Date header in UTC: subtracting the +0200 offset turns
    // 11:22:33 into 09:22:33.
    EXPECT_EQ(item.strDeliveryTime, QStringLiteral("2019-06-03T09:22:33Z"));

    // The item is gone from where it was: moving or flagging the old id fails.
    EXPECT_FALSE(pClient->SetReadFlag(strItem, true, strError));
    EXPECT_EQ(strError, QStringLiteral("The specified object was not found in the store."));
}

TEST_F(EwsFixture, DeletedItemIsGoneForGood)
{
    auto pClient = UserClient();
    ASSERT_TRUE(pClient);
    QString strItem, strError;
    ASSERT_TRUE(pClient->AppendMessage(MailMessage(SampleMime("x")), strItem, strError)) << strError.toStdString();
    ASSERT_TRUE(pClient->DeleteItem(strItem, strError)) << strError.toStdString();
    // No item is left anywhere, and none lands in deleted items, so the delete does not pass
    // through that folder.
    EXPECT_EQ(m_pExchange->ItemCount(), 0);
    EXPECT_TRUE(m_pExchange->ItemsIn(UserFolderId("deleteditems")).isEmpty());

    // A second delete of the same id fails with ErrorItemNotFound.
    EXPECT_FALSE(pClient->DeleteItem(strItem, strError));
    EXPECT_EQ(strError, QStringLiteral("The specified object was not found in the store."));
    EXPECT_EQ(pClient->LastError().strResponseCode, QStringLiteral("ErrorItemNotFound"));
}

TEST_F(EwsFixture, AppendOfAMessageWithoutDate)
{
    auto pClient = UserClient();
    ASSERT_TRUE(pClient);
    MailMessage message(QByteArray("Subject: no date\r\n\r\nbody\r\n"));
    QString strItem, strError;
    ASSERT_TRUE(pClient->AppendMessage(message, strItem, strError)) << strError.toStdString();
    const auto item = m_pExchange->Item(EwsAddress::IdFromUri(strItem));
    ASSERT_TRUE(item);
    // Without a Date header no delivery time is set, yet the item is still marked read.
    EXPECT_TRUE(item->strDeliveryTime.isEmpty());
    EXPECT_TRUE(item->bIsRead);
}

TEST_F(EwsFixture, MoveAndReadFlagFailures)
{
    auto pClient = UserClient();
    ASSERT_TRUE(pClient);
    QString strItem, strMoved, strError;
    ASSERT_TRUE(pClient->AppendMessage(MailMessage(SampleMime("x")), strItem, strError)) << strError.toStdString();
    // "x:abc" cuts to an empty id because its prefix is not a number. "%%%" is refused as
    // malformed. The last case targets the other user's inbox, outside the impersonated mailbox.
    const struct
    {
        QString strFolder;
        const char* pszError;
    } cases[] = {
        {QStringLiteral("x:abc"), "Id is empty."},
        {EwsAddress::MakeUri(QStringLiteral("bm90LWEtZm9sZGVy")), "The specified object was not found in the store."},
        {EwsAddress::MakeUri(QStringLiteral("%%%")), "Id is malformed."},
        {EwsAddress::MakeUri(m_pExchange->DistinguishedFolderId(kOther, "inbox")),
         "Access is denied. Check credentials and try again."},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(pClient->MoveItem(strItem, c.strFolder, strMoved, strError));
        EXPECT_EQ(strError, QString::fromUtf8(c.pszError)) << c.strFolder.toStdString();
    }
    // None of the failed moves touched the item.
    EXPECT_EQ(m_pExchange->ItemsIn(UserFolderId("inbox")).size(), 1);
}

TEST_F(EwsFixture, FailuresOfEveryKindBecomeClearTexts)
{
    auto pClient = UserClient();
    ASSERT_TRUE(pClient);
    // The two-second timeout is well below the eight-second delay of the slow reply in the last
    // case.
    pClient->SetTimeout(2000);
    // Throttling is waited out, so it is injected for every try; the waits are not slept.
    pClient->Service().RetryPolicy().SetWaiter([](int) { return true; });
    // This count is used for injections that must hold for every try of a single call.
    const int nTries = CEwsRetryPolicy::MaxTries;
    const QString strPath = QString::fromLatin1(CFakeExchange::EwsPath);
    CFakeHttpReply slow = CFakeHttpReply::Text(200, "text/xml", "<x/>");
    slow.nDelayMs = 8000;
    const struct
    {
        std::function<void()> fnInject;
        const char* pszError;
        const char* pszCode;
    } cases[] = {
        {[&] { m_server.InjectReply(strPath, CFakeHttpReply::Text(401, "text/html", "no")); },
         "The request failed. The remote server returned an error: (401) Unauthorized.", ""},
        {[&] { m_server.InjectReply(strPath, CFakeHttpReply::Text(503, "text/html", "<html>queue full</html>"), nTries); },
         "The request failed. The remote server returned an error: (503) Server Unavailable.", ""},
        {[&] {
             m_pExchange->InjectFault(QStringLiteral("GetFolder"), QStringLiteral("ErrorServerBusy"),
                                      QStringLiteral("The server cannot service this request right now. Try again later."),
                                      nTries);
         },
         "The server cannot service this request right now. Try again later.", "ErrorServerBusy"},
        {[&] {
             m_pExchange->InjectResponseError(QStringLiteral("GetFolder"), QStringLiteral("ErrorInternalServerError"),
                                              QStringLiteral("An internal server error occurred. The operation failed."));
         },
         "An internal server error occurred. The operation failed.", "ErrorInternalServerError"},
        {[&] { m_server.InjectReply(strPath, CFakeHttpReply::Text(500, "text/html", "<html>Server Error</html>")); },
         "The request failed. The remote server returned an error: (500) Internal Server Error.", ""},
        {[&] { m_server.InjectReply(strPath, CFakeHttpReply::Text(200, "text/xml", "<not-closed>")); },
         "The response received from the service didn't contain valid XML.", ""},
        {[&] { m_server.InjectReply(strPath, slow); }, "The request failed. The operation has timed out.", ""},
    };
    for (const auto& c : cases) {
        c.fnInject();
        std::unique_ptr<ExchangeFolderInfo> pInfo;
        QString strError;
        EXPECT_FALSE(pClient->GetFolderInfo(QStringLiteral("inbox"), pInfo, strError));
        EXPECT_EQ(strError, QString::fromUtf8(c.pszError));
        // Failures at the HTTP or XML level leave the response code empty; failures reported
        // inside an EWS response carry that response's code.
        EXPECT_EQ(pClient->LastError().strResponseCode, QString::fromUtf8(c.pszCode));
        // No error text may contain the password.
        EXPECT_FALSE(strError.contains(kAdminPassword));
    }
    // The client still works afterwards.
    std::unique_ptr<ExchangeFolderInfo> pInfo;
    QString strError;
    EXPECT_TRUE(pClient->GetFolderInfo(QStringLiteral("inbox"), pInfo, strError)) << strError.toStdString();
}

TEST_F(EwsFixture, MailboxListFromTheDirectory)
{
    auto pClient = AdminClient();
    ASSERT_TRUE(pClient);
    QList<EWSContact> listContacts;
    QString strError;
    ASSERT_TRUE(pClient->GetMailboxes(listContacts, strError)) << strError.toStdString();
    QStringList listPreferred, listOthers;
    for (const EWSContact& contact : listContacts) {
        for (const EmailAddress& address : contact.EmailAddresses)
            (address.Prefered ? listPreferred : listOthers).append(address.Address);
    }
    listPreferred.sort();
    // Once sorted, the preferred addresses are exactly the fixture's four mailboxes; an alias
    // appears only as a non-preferred address.
    EXPECT_EQ(listPreferred, (QStringList{kAdmin, kOther, kGroup, kUser}));
    EXPECT_TRUE(listOthers.contains(QStringLiteral("user@alias.test")));
    // The listing is requested with the unresolved entry "SMTP:".
    EXPECT_TRUE(m_server.RequestLog().last().request.body.contains("<m:UnresolvedEntry>SMTP:</m:UnresolvedEntry>"));
}

TEST(EwsAddressTest, FolderIdCut)
{
    const struct
    {
        const char* pszUri;
        const char* pszId;
    } cases[] = {
        {"12:abcdefghijklmnop", "abcdefghijkl"},
        {"x:abc", ""},
        {"abc", "abc"},
        {":abc", ":abc"},
        {"3:ab", "ab"},
        {"2x:abcd", "ab"},
        {"99999999999999999999:abc", "abc"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EwsAddress::IdFromUri(QString::fromLatin1(c.pszUri)), QString::fromLatin1(c.pszId)) << c.pszUri;
    // MakeUri writes the id's length, a colon, the id and then the second argument: "AAMk==" has 6
    // characters, giving "6:AAMk==CK".
    EXPECT_EQ(EwsAddress::MakeUri(QStringLiteral("AAMk=="), QStringLiteral("CK")), QStringLiteral("6:AAMk==CK"));
}

} // namespace

namespace {

// Writes the header, then one byte per linear congruential step (the top 8 bits) until the size is
// exactly nSize. The fixed seed makes every run send the same bytes.
QByteArray LargeMime(qsizetype nSize)
{
    QByteArray mime = "Subject: large\r\nDate: Mon, 3 Jun 2019 11:22:33 +0200\r\n\r\n";
    quint32 nSeed = 7;
    while (mime.size() < nSize) {
        nSeed = nSeed * 1664525u + 1013904223u;
        mime.append(char(nSeed >> 24));
    }
    return mime;
}

TEST_F(EwsFixture, LargeMessageIsEncodedWhileSentAndArrivesWhole)
{
    // No request before the upload: the first answer is the login challenge,
    // and the body is sent a second time from the start.
    IEWSClient client(m_pExchange->EwsUrl());
    client.Service().SetCredentials(kAdmin, kAdminPassword);
    client.AddHeader(QStringLiteral("X-AnchorMailbox"), kUser);
    client.ImpersonateUser(kUser);
    // 1 MiB, and 3 MiB plus 1 or 2 bytes. Dividing by 3 leaves remainders 1, 1 and 2, so both
    // padded endings of the base64 text occur.
    for (const qsizetype nSize : {qsizetype(1024 * 1024), qsizetype(3 * 1024 * 1024 + 1), qsizetype(3 * 1024 * 1024 + 2)}) {
        const MailMessage message(LargeMime(nSize));
        QString strItem, strError;
        ASSERT_TRUE(client.AppendMessage(message, strItem, strError)) << strError.toStdString();
        const auto item = m_pExchange->Item(EwsAddress::IdFromUri(strItem));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->mime, message.Content());
        EXPECT_EQ(item->strDeliveryTime, QStringLiteral("2019-06-03T09:22:33Z"));

        // The streamed body is the envelope the client writes in one piece.
        const CEwsNewMessage expected = IEWSClient::AppendedItem(
            message, item->mapNamedProperties.value(QString::fromLatin1(IEWSClient::AppendMarkerName)));
        const QString strInbox = QStringLiteral("inbox");
        EXPECT_EQ(m_server.RequestLog().last().request.body,
                  client.Service().WriteEnvelope(CCreateItemOperation::BodyWriter(strInbox, expected)));
    }
    // The very first request got 401, the login challenge after which the body was sent again.
    EXPECT_EQ(m_server.RequestLog().first().reply.nStatus, 401);
}

TEST(Base64EnvelopeDeviceTest, ReadsInAnyPiecesAndFromAnyPosition)
{
    const QByteArray prefix = "<a><b>";
    const QByteArray suffix = "</b></a>";
    // Lengths 0 to 4 cover every base64 ending: nothing, two '=', one '=', none, and a new group.
    // 100000 and 100001 leave remainders 1 and 2 at a large size.
    for (const qsizetype nContent : {0, 1, 2, 3, 4, 100000, 100001}) {
        QByteArray content(nContent, Qt::Uninitialized);
        // Multiplying by the odd number 31 passes through all 256 byte values every 256 positions.
        for (qsizetype i = 0; i < nContent; ++i)
            content[i] = char(i * 31 + 7);
        const QByteArray expected = prefix + content.toBase64() + suffix;
        CBase64EnvelopeDevice device(prefix, content, suffix);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        EXPECT_EQ(device.size(), expected.size());
        // Pieces of 1, 5, 4096 and 70000 bytes make reads begin and end inside the prefix, the
        // base64 text and the suffix.
        for (const qint64 nPiece : {1, 5, 4096, 70000}) {
            device.seek(0);
            QByteArray read;
            for (QByteArray part = device.read(nPiece); !part.isEmpty(); part = device.read(nPiece))
                read += part;
            EXPECT_EQ(read, expected) << nContent << " " << nPiece;
        }
        // The prefix is six bytes, so offset 5 is its last byte and 7 lies inside the base64 text
        // when there is content; size minus 3 falls inside the suffix.
        for (const qint64 nFrom : {qint64(0), qint64(5), qint64(7), expected.size() / 2, expected.size() - 3}) {
            if (nFrom < 0 || nFrom > expected.size())
                continue;
            device.seek(nFrom);
            EXPECT_EQ(device.readAll(), expected.mid(nFrom)) << nContent << " from " << nFrom;
        }
    }
}

} // namespace
