// Signed messages: the signed content's header is laid over the top-level one.
#include "Email.h"
#include "SignedContent.h"
#include "TestCertificates.h"
#include "TestSupport.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

// A complete MIME part with its own header. It serves as the signed part of the multipart/signed
// message and as the file that openssl signs.
const QByteArray gInnerPart("Content-Type: text/plain; charset=utf-8\r\n"
                            "Content-Transfer-Encoding: 7bit\r\n"
                            "Subject: Inner subject\r\n"
                            "X-Inner: yes\r\n"
                            "\r\n"
                            "Signed text\r\n");

// The expected list shows how the headers merge. Top-level Message-ID and To keep their places,
// and Subject keeps its place but takes the inner value. The top-level Content-Type and
// Content-Disposition are dropped, and the inner Content-Type, Content-Transfer-Encoding and
// X-Inner follow in inner order. The quoted boundary sits on a folded line, and the preamble and
// the signature part are not used.
TEST(SignedContent, MultipartSignedIsUnwrapped)
{
    const QByteArray message = "Message-ID: <s@x>\r\n"
                               "Subject: Outer subject\r\n"
                               "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\";\r\n"
                               "\tmicalg=sha-256; boundary=\"----=_b1\"\r\n"
                               "Content-Disposition: inline\r\n"
                               "To: bob@x\r\n"
                               "\r\n"
                               "This is a signed message.\r\n"
                               "------=_b1\r\n" +
                               gInnerPart +
                               "------=_b1\r\n"
                               "Content-Type: application/pkcs7-signature; name=smime.p7s\r\n"
                               "\r\n"
                               "AAAA\r\n"
                               "------=_b1--\r\n";
    CEmail email;
    email.LoadFromMime(message);
    QList<QByteArray> listNames;
    // Joining name=value lines compares the whole header, order included, in one expectation.
    for (const ST_MIME_FIELD& field : email.GetHeaderFields())
        listNames.append(field.name + "=" + field.value);
    EXPECT_EQ(listNames.join('\n'), QByteArray("Message-ID=<s@x>\n"
                                               "Subject=Inner subject\n"
                                               "To=bob@x\n"
                                               "Content-Type=text/plain; charset=utf-8\n"
                                               "Content-Transfer-Encoding=7bit\n"
                                               "X-Inner=yes"));
}

// The inputs are multipart/mixed, enveloped-data, a signed-data body the reader does not accept,
// and multipart/signed with no parts. In each, the top-level Subject and Content-Type must
// survive.
TEST(SignedContent, OtherMessagesAreLeftAlone)
{
    const QByteArray arrMessages[] = {
        "Subject: Outer\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nSubject: Inner\r\n\r\nx\r\n--b--\r\n",
        "Subject: Outer\r\nContent-Type: application/pkcs7-mime; smime-type=enveloped-data\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nMIAGCSqGSIb3DQEHA6CAMIACAQA=\r\n",
        "Subject: Outer\r\nContent-Type: application/pkcs7-mime; smime-type=signed-data\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nbm90IGRlcg==\r\n",
        "Subject: Outer\r\nContent-Type: multipart/signed; boundary=b\r\n\r\nno parts\r\n",
    };
    for (const QByteArray& message : arrMessages) {
        CEmail email;
        email.LoadFromMime(message);
        EXPECT_EQ(email.GetHeaderField("Subject"), "Outer") << message.toStdString();
        EXPECT_FALSE(email.GetHeaderField("Content-Type").isEmpty()) << message.toStdString();
    }
}

TEST(SignedContent, ContentTypeParameters)
{
    // Parameter names match regardless of case. A quoted value keeps its ";" and unescapes \",
    // spaces around "=" and the value are trimmed, and an empty value and a missing parameter both
    // give "".
    const QByteArray contentType("multipart/signed; Boundary=\"a;b\\\"c\"; micalg = sha1 ;x=");
    EXPECT_EQ(GetContentTypeParameter(contentType, "boundary"), "a;b\"c");
    EXPECT_EQ(GetContentTypeParameter(contentType, "MICALG"), "sha1");
    EXPECT_EQ(GetContentTypeParameter(contentType, "x"), "");
    EXPECT_EQ(GetContentTypeParameter(contentType, "protocol"), "");
}

// Opaque signed data made by the openssl command, in the definite-length DER
// form and in the streamed (indefinite-length BER) form.
TEST(SignedContent, OpaqueSignedDataIsUnwrapped)
{
    // The certificates are made once per program. If that failed, for example with no openssl, the
    // test is skipped rather than failed.
    const CTestCertificates& certificates = TestCertificates();
    if (!certificates.bOk)
        GTEST_SKIP() << "no openssl: " << certificates.strError.toStdString();
    CTempFolder folder;
    ASSERT_TRUE(folder.WriteFile(QStringLiteral("inner.eml"), gInnerPart));
    // -nodetach embeds the content and -binary keeps its CRLFs unchanged, so the extracted bytes
    // can be compared exactly with gInnerPart.
    for (const bool bStream : {false, true}) {
        QStringList listArguments{QStringLiteral("cms"), QStringLiteral("-sign"), QStringLiteral("-nodetach"),
                                  QStringLiteral("-binary"), QStringLiteral("-in"), folder.FilePath("inner.eml"),
                                  QStringLiteral("-signer"), certificates.strServerCert, QStringLiteral("-inkey"),
                                  certificates.strServerKey, QStringLiteral("-outform"), QStringLiteral("DER"),
                                  QStringLiteral("-out"), folder.FilePath("signed.p7m")};
        if (bStream)
            listArguments << QStringLiteral("-stream");
        // QProcess::execute returns the exit code, or a negative value when openssl cannot start
        // or crashes.
        ASSERT_EQ(QProcess::execute(QStringLiteral("openssl"), listArguments), 0);
        QFile file(folder.FilePath("signed.p7m"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray der = file.readAll();
        QByteArray content;
        ASSERT_TRUE(GetSignedDataContent(der, content)) << "stream " << bStream;
        EXPECT_EQ(content, gInnerPart);

        // The same signature, base64-encoded as an application/pkcs7-mime body. LoadFromMime must
        // unwrap it so that the inner Subject and Content-Type replace the outer ones.
        const QByteArray message = "Subject: Outer\r\n"
                                   "Content-Type: application/pkcs7-mime; smime-type=signed-data; name=smime.p7m\r\n"
                                   "Content-Transfer-Encoding: base64\r\n"
                                   "\r\n" +
                                   der.toBase64() + "\r\n";
        CEmail email;
        email.LoadFromMime(message);
        EXPECT_EQ(email.GetHeaderField("Subject"), "Inner subject");
        EXPECT_EQ(email.GetHeaderField("Content-Type"), "text/plain; charset=utf-8");
    }
}

} // namespace
