// The second EWS client: login probe, anchor header rule, the raw-MIME save
// with its item properties.
#include "EwsAddress.h"
#include "EwsTestFixture.h"
#include "ExchangeService.h"
#include "MailMessage.h"

namespace {

class ExchangeServiceTest : public EwsFixture
{
protected:
    // Builds a client that signs in with the admin's password credentials against the fake
    // server's EWS URL. An empty strImpersonate sets no impersonated user, so requests act as the
    // admin; any other value makes every request impersonate that mailbox.
    std::unique_ptr<ExchangeService> Service(const QString& strImpersonate)
    {
        auto pService = std::make_unique<ExchangeService>();
        pService->SetCredentials(WebCredentials{kAdmin, kAdminPassword});
        pService->SetUrl(m_pExchange->EwsUrl());
        pService->SetTimeout(0);
        if (!strImpersonate.isEmpty())
            pService->SetImpersonatedUserId(ImpersonatedUserId{strImpersonate});
        return pService;
    }
};

TEST_F(ExchangeServiceTest, CalendarProbe)
{
    auto pService = Service(kUser);
    Folder folder;
    QString strError;
    // The first Bind both checks the login and resolves the well-known Calendar name to the user's
    // own calendar id and display name. The streamed error text appears only when the bind fails.
    ASSERT_TRUE(Folder::Bind(*pService, WellKnownFolderName::Calendar, folder, strError)) << strError.toStdString();
    EXPECT_EQ(folder.Id, UserFolderId("calendar"));
    EXPECT_EQ(folder.DisplayName, QStringLiteral("Calendar"));

    // A group mailbox refuses direct impersonation; the code tells why.
    auto pGroup = Service(kGroup);
    // The same bind that works for a user fails when the group is impersonated. The reason comes
    // back as a SOAP fault, and LastError keeps it in parsed form.
    EXPECT_FALSE(Folder::Bind(*pGroup, WellKnownFolderName::Calendar, folder, strError));
    EXPECT_EQ(pGroup->LastError().strResponseCode, QStringLiteral("ErrorImpersonateUserDenied"));
    EXPECT_TRUE(pGroup->LastError().bSoapFault);

    // App token, member impersonated, group anchor.
    ExchangeService app;
    // Here the client signs in with a bearer token instead of a password, and it impersonates the
    // member, not the group.
    app.SetCredentials(OAuthCredentials{kAppToken});
    app.SetUrl(m_pExchange->EwsUrl());
    app.SetImpersonatedUserId(ImpersonatedUserId{kUser});
    // Impersonating the member while anchoring on the group gets through, where impersonating the
    // group itself was refused above.
    ASSERT_TRUE(app.AddHttpHeader(QStringLiteral("X-AnchorMailbox"), kGroup, strError));
    ASSERT_TRUE(Folder::Bind(app, WellKnownFolderName::Calendar, folder, strError)) << strError.toStdString();
}

TEST_F(ExchangeServiceTest, AnchorHeaderKeepsItsFirstValue)
{
    auto pService = Service(kUser);
    QString strError;
    ASSERT_TRUE(pService->AddHttpHeader(QStringLiteral("X-AnchorMailbox"), kUser, strError));
    // A second value for a header that is already set is refused rather than replacing or adding
    // to the first. The message reads like a keyed dictionary's duplicate-key error.
    EXPECT_FALSE(pService->AddHttpHeader(QStringLiteral("X-AnchorMailbox"), kOther, strError));
    EXPECT_EQ(strError, QStringLiteral("An item with the same key has already been added."));
    Folder folder;
    ASSERT_TRUE(Folder::Bind(*pService, WellKnownFolderName::Inbox, folder, strError)) << strError.toStdString();
    // The bind is the last request sent, so the log's last entry holds the headers that actually
    // went out.
    const CFakeHttpRequest request = m_server.RequestLog().last().request;
    int nAnchors = 0;
    for (const auto& header : request.listHeaders)
        nAnchors += header.first.compare("X-AnchorMailbox", Qt::CaseInsensitive) == 0 ? 1 : 0;
    EXPECT_EQ(nAnchors, 1);
    EXPECT_EQ(request.Header("X-AnchorMailbox"), kUser.toUtf8());
}

TEST_F(ExchangeServiceTest, RawMimeSaveWithDeliveryTimeFlagsAndReadState)
{
    auto pService = Service(kUser);
    // Adds a folder named Imported under the user's inbox and keeps the new folder's id as the
    // save target.
    const QString strTarget = m_pExchange->AddFolder(UserFolderId("inbox"), QStringLiteral("Imported"));
    // The body holds bytes that are not valid UTF-8 (0xFF 0xFE), to show the MIME content is
    // stored byte for byte despite the UTF-8 label.
    const QByteArray mime = "Subject: raw\r\nDate: Tue, 1 Jul 2003 10:52:37 +0200\r\n\r\n\xff\xfe binary-ish\r\n";
    // MailMessage parses the same bytes only to supply the flags and the Date header value sent as
    // extended properties.
    MailMessage mail(mime);
    EmailMessage message(*pService);
    message.SetMimeContent(MimeContent{QStringLiteral("UTF-8"), mime});
    QString strError;
    // Tag 0x0E07 carries the message flags, as the nMessageFlags check below shows.
    // SetExtendedProperty can fail, so its result is asserted.
    ASSERT_TRUE(message.SetExtendedProperty({0x0E07, MapiPropertyType::Integer}, qint64(mail.Flags()), strError));
    // Tag 0x0E06 carries the Date header as a system time, and the fake server stores it as the
    // delivery time.
    ASSERT_TRUE(message.SetExtendedProperty({0x0E06, MapiPropertyType::SystemTime}, mail.Date(), strError));
    message.SetIsRead(true);
    // Wraps the folder id and a change key in a URI, and IdFromUri then takes the id back out for
    // Save. This round trip is the path the client uses for ids.
    const QString strUri = EwsAddress::MakeUri(strTarget, QStringLiteral("changekey"));
    ASSERT_TRUE(message.Save(EwsAddress::IdFromUri(strUri), strError)) << strError.toStdString();

    const QList<CFakeExchangeItem> listItems = m_pExchange->ItemsIn(strTarget);
    ASSERT_EQ(listItems.size(), 1);
    EXPECT_EQ(listItems.first().mime, mime);
    // Worked example: the Date 10:52:37 at +0200 is stored in UTC as 08:52:37Z.
    EXPECT_EQ(listItems.first().strDeliveryTime, QStringLiteral("2003-07-01T08:52:37Z"));
    EXPECT_TRUE(listItems.first().bIsRead);
    // The stored flags must have bit 0x0008 clear, whatever mail.Flags() returned.
    EXPECT_EQ(listItems.first().nMessageFlags & 0x0008, 0);

    // Properties go in schema order: extended properties before IsRead.
    const QByteArray body = m_server.RequestLog().last().request.body;
    const qsizetype nFlags = body.indexOf("PropertyTag=\"0x0E07\"");
    const qsizetype nTime = body.indexOf("PropertyTag=\"0x0E06\"");
    const qsizetype nRead = body.indexOf("<t:IsRead>true</t:IsRead>");
    // indexOf returns -1 when a string is missing, so > 0 checks that both tags are present.
    // IsRead must come after both of them.
    EXPECT_TRUE(nFlags > 0 && nTime > 0 && nRead > nFlags && nRead > nTime);
    // The request must only save the item into the folder, not send it.
    EXPECT_TRUE(body.contains("MessageDisposition=\"SaveOnly\""));
}

TEST_F(ExchangeServiceTest, SaveIntoACutFolderIdFails)
{
    auto pService = Service(kUser);
    EmailMessage message(*pService);
    message.SetMimeContent(MimeContent{QStringLiteral("UTF-8"), "Subject: x\r\n\r\n"});
    QString strError;
    // Saving to the id taken from "x:abc" is refused with "Id is empty.", so no request creates
    // anything.
    EXPECT_FALSE(message.Save(EwsAddress::IdFromUri(QStringLiteral("x:abc")), strError));
    EXPECT_EQ(strError, QStringLiteral("Id is empty."));
    // An invalid QDateTime is refused as a SystemTime value. ItemCount of 0 confirms that neither
    // failed step stored an item.
    EXPECT_FALSE(message.SetExtendedProperty({0x0E06, MapiPropertyType::SystemTime}, QDateTime(), strError));
    EXPECT_EQ(m_pExchange->ItemCount(), 0);
}

} // namespace
