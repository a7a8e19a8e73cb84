// Real responses and faults from the published documentation, served by the
// fake server in place of its own answer: the client reads every one of them.
#include "CreateItemOperation.h"
#include "EwsAddress.h"
#include "EwsTestFixture.h"
#include "FindFolderOperation.h"

#include <QDir>
#include <QFile>

namespace {

// Selects which client path consumes a sample. ReaderOnly runs the response reader on the bytes
// directly and makes no request.
enum class Call
{
    GetFolder,
    FindFolder,
    CreateFolder,
    CreateItem,
    MoveItem,
    UpdateItem,
    DeleteItem,
    ResolveNames,
    ReaderOnly,
};

struct Sample
{
    const char* pszFile;
    int nStatus;
    Call call;
    bool bOk;
    const char* pszCode;    // expected response code on failure
    const char* pszMessage; // start of the expected error text, or of a result value on success
};

// Each row pairs a sample file with the HTTP status it is served under, the call that reads it and
// the expected outcome. A "no results" ResolveNames error and a multiple-results warning are both
// expected to succeed.
const Sample kSamples[] = {
    {"getfolder-response.xml", 200, Call::GetFolder, true, "", "Inbox"},
    {"getfolder-idonly-response.xml", 200, Call::GetFolder, true, "", ""},
    {"getfolder-calendar-response.xml", 200, Call::GetFolder, true, "", "CalendarFolder"},
    {"getfolder-mailbox-response.xml", 200, Call::GetFolder, true, "", "Drafts"},
    {"getfolder-error-ErrorInvalidIdMalformed.xml", 200, Call::GetFolder, false, "ErrorInvalidIdMalformed",
     "Id is malformed."},
    {"findfolder-response.xml", 200, Call::FindFolder, true, "", "TestFolder"},
    {"findfolder-deep-indexedpage-response.xml", 200, Call::FindFolder, true, "", "CalendarFolder"},
    {"findfolder-restriction-response.xml", 200, Call::FindFolder, true, "", "ContactsFolder"},
    {"findfolder-error-ErrorInvalidIdMalformed.xml", 200, Call::FindFolder, false, "ErrorInvalidIdMalformed",
     "Id is malformed."},
    {"createfolder-response.xml", 200, Call::CreateFolder, true, "", ""},
    {"createfolder-error-ErrorFolderExists.xml", 200, Call::CreateFolder, false, "ErrorFolderExists",
     "A folder with the specified name already exists."},
    {"createitem-response.xml", 200, Call::CreateItem, true, "", ""},
    {"createitem-saveonly-mailbox-response.xml", 200, Call::CreateItem, true, "", "8:iNRaAAA=CQAAAB"},
    {"exchangeimpersonation-createitem-response.xml", 200, Call::CreateItem, true, "", ""},
    {"createitem-error-ErrorSendAsDenied.xml", 200, Call::CreateItem, false, "ErrorSendAsDenied",
     "The user account which was used to submit this request"},
    {"moveitem-response.xml", 200, Call::MoveItem, true, "", ""},
    {"updateitem-response.xml", 200, Call::UpdateItem, true, "", ""},
    {"resolvenames-response.xml", 200, Call::ResolveNames, true, "", "User2@example.com"},
    {"resolvenames-warning-ErrorNameResolutionMultipleResults.xml", 200, Call::ResolveNames, true, "",
     "brian_1@contoso.com"},
    {"resolvenames-error-ErrorNameResolutionNoResults.xml", 200, Call::ResolveNames, true, "", ""},
    {"fault-ErrorIncorrectSchemaVersion.xml", 500, Call::GetFolder, false, "ErrorIncorrectSchemaVersion",
     "The request is valid but does not specify the correct server version"},
    {"fault-ErrorSchemaValidation.xml", 500, Call::FindFolder, false, "ErrorSchemaValidation",
     "The request failed schema validation: The 'Id' attribute is"},
    {"fault-ErrorSchemaValidation-updateitem-contact.xml", 500, Call::UpdateItem, false, "ErrorSchemaValidation",
     "The request failed schema validation."},
    {"fault-soapClient-AccessDenied.xml", 500, Call::MoveItem, false, "-2146233088",
     "Microsoft.Exchange.Data.Storage.AccessDeniedException: User is not mailbox owner."},
    {"deletefolder-error-ErrorItemNotFound.xml", 200, Call::ReaderOnly, false, "ErrorItemNotFound",
     "The specified object was not found in the store."},
    {"deleteitem-error-ErrorItemNotFound.xml", 200, Call::DeleteItem, false, "ErrorItemNotFound",
     "The specified object was not found in the store."},
    {"getitem-error-ErrorItemNotFound-wrapped.xml", 200, Call::ReaderOnly, false, "ErrorItemNotFound",
     "The specified object was not found in the store."},
    {"exportitems-error-ErrorNonExistentMailbox.xml", 200, Call::ReaderOnly, false, "ErrorInvalidChangeKey",
     "The change key is invalid."},
};

class SampleResponsesTest : public EwsFixture
{
protected:
    // Runs the call; on success returns a value to compare with pszMessage.
    bool Run(Call call, QString& strValue, QString& strError, CEwsError& error, const QByteArray& body, int nStatus)
    {
        // The client is made before the reply is injected, so the sample answers the first EWS
        // call made in the switch below.
        auto pClient = UserClient();
        if (!pClient)
            return false;
        m_server.InjectReply(QString::fromLatin1(CFakeExchange::EwsPath),
                             CFakeHttpReply::Text(nStatus, "text/xml; charset=utf-8", body));
        const QString strInbox = EwsAddress::MakeUri(UserFolderId("inbox"));
        std::unique_ptr<ExchangeFolderInfo> pInfo;
        bool bOk = false;
        switch (call) {
        case Call::GetFolder:
            bOk = pClient->GetFolderInfo(strInbox, pInfo, strError);
            if (pInfo)
                strValue = pInfo->DisplayName.isEmpty() || pInfo->FolderType != QLatin1String("Folder")
                               ? pInfo->FolderType + pInfo->DisplayName
                               : pInfo->DisplayName;
            break;
        case Call::FindFolder: {
            QList<ExchangeFolderInfo> listFolders;
            // FindFolder and CreateItem go straight through their operation classes, which fill
            // the CEwsError themselves. Their message is copied into strError here.
            bOk = CFindFolderOperation::Execute(pClient->Service(), strInbox, listFolders, error);
            strError = error.strMessage;
            for (const ExchangeFolderInfo& folder : listFolders)
                strValue += (folder.FolderType == QLatin1String("Folder") ? folder.DisplayName : folder.FolderType) + ' ';
            break;
        }
        case Call::CreateFolder:
            bOk = pClient->CreateFolder(strInbox, QStringLiteral("New"), pInfo, strError);
            break;
        case Call::CreateItem: {
            CEwsNewMessage message;
            message.mime = "Subject: x\r\n\r\n";
            // On success strValue receives what the operation returns for the new item, compared
            // by prefix with the row.
            bOk = CCreateItemOperation::Execute(pClient->Service(), strInbox, message, strValue, error);
            strError = error.strMessage;
            break;
        }
        case Call::MoveItem:
            bOk = pClient->MoveItem(EwsAddress::MakeUri(QStringLiteral("aXRlbQ==")), strInbox, strValue, strError);
            break;
        case Call::UpdateItem:
            bOk = pClient->SetReadFlag(EwsAddress::MakeUri(QStringLiteral("aXRlbQ==")), true, strError);
            break;
        case Call::DeleteItem:
            bOk = pClient->DeleteItem(EwsAddress::MakeUri(QStringLiteral("aXRlbQ==")), strError);
            break;
        case Call::ResolveNames: {
            QList<EWSContact> listContacts;
            bOk = pClient->GetMailboxes(listContacts, strError);
            for (const EWSContact& contact : listContacts)
                for (const EmailAddress& address : contact.EmailAddresses)
                    if (address.Prefered)
                        strValue += address.Address + ' ';
            break;
        }
        case Call::ReaderOnly: {
            CHttpResponse http;
            http.nStatusCode = nStatus;
            http.body = body;
            CEwsResponse response;
            bOk = EwsResponseReader::Read(http, response, error);
            if (bOk) {
                // A reply that parses can still hold a failed response message. The first failed
                // message decides the outcome and fills error.
                for (const CEwsXmlElement* pMessage : EwsResponseReader::ResponseMessages(*response.pOperation)) {
                    if (!EwsResponseReader::MessageSucceeded(*pMessage, error)) {
                        bOk = false;
                        break;
                    }
                }
            }
            strError = error.strMessage;
            // Returns before the LastError copy below, so the error set by the reader is kept.
            return bOk;
        }
        }
        if (call != Call::FindFolder && call != Call::CreateItem)
            error = pClient->LastError();
        return bOk;
    }
};

TEST_F(SampleResponsesTest, EveryPublishedResponseIsRead)
{
    const QString strShared = SharedFolder();
    if (strShared.isEmpty())
        GTEST_SKIP() << "shared folder absent";
    const QDir folder(strShared + QStringLiteral("/protocol-samples/ews"));
    if (!folder.exists())
        GTEST_SKIP() << "protocol samples absent";
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.pszFile);
        QFile file(folder.filePath(QString::fromLatin1(sample.pszFile)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray body = file.readAll();
        QString strValue;
        QString strError;
        CEwsError error;
        const bool bOk = Run(sample.call, strValue, strError, error, body, sample.nStatus);
        // A ReaderOnly row never sends a request, so its injected reply is still waiting. Clearing
        // it keeps it from answering the next row's call.
        m_server.ClearInjectedReplies();
        EXPECT_EQ(bOk, sample.bOk) << strError.toStdString();
        if (sample.bOk) {
            if (*sample.pszMessage) {
                // An empty expected value means the row checks only the success flag.
                EXPECT_TRUE(strValue.startsWith(QString::fromLatin1(sample.pszMessage))) << strValue.toStdString();
            }
        } else {
            EXPECT_EQ(error.strResponseCode, QString::fromLatin1(sample.pszCode));
            EXPECT_TRUE(strError.startsWith(QString::fromLatin1(sample.pszMessage))) << strError.toStdString();
        }
    }
}

// Every response and fault file in the folder is covered by the table above.
TEST(SampleCoverage, NoResponseFileLeftOut)
{
    const QString strShared = SharedFolder();
    if (strShared.isEmpty() || !QDir(strShared + QStringLiteral("/protocol-samples/ews")).exists())
        GTEST_SKIP() << "protocol samples absent";
    const QDir folder(strShared + QStringLiteral("/protocol-samples/ews"));
    for (const QString& strName : folder.entryList({QStringLiteral("*.xml")}, QDir::Files)) {
        // Request samples and header-wrapped variants are not responses this table reads, so they
        // are left out of the check.
        if (strName.contains(QStringLiteral("-request")) || strName.contains(QStringLiteral("header-wrapped")))
            continue;
        bool bListed = false;
        for (const Sample& sample : kSamples)
            bListed = bListed || strName == QLatin1String(sample.pszFile);
        EXPECT_TRUE(bListed) << strName.toStdString();
    }
}

} // namespace
