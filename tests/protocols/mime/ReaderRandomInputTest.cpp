// The reader and the key on random input: no crash, and the same key every
// time for the same bytes. The inputs mix random bytes with the pieces the
// reader reacts to, so that its unusual paths are reached often.
#include "Email.h"
#include "SignedContent.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// Line breaks, field names, encoded-word delimiters, charset names, escape sequences, a byte order
// mark, multipart/signed headers and the start of a base64 signed-data body.
const char* const garrPieces[] = {
    "\r\n", "\n", "\r", " ", "\t", ":", "From ", "From: ", "To: ", "Cc: ", "Subject: ", "Message-ID: ", "Date: ",
    "<", ">", ",", "\"", "\\", "@", "CN=", "=?", "?=", "?Q?", "?b?", "utf-8", "iso-2022-jp", "koi8-r", "shift_jis",
    "windows-1251", "iso-8859-1", "=?utf-8?Q?a_b?=", "=?iso-2022-jp?B?GyRCJCIbKEI=?=", "\x1b$B", "\x1b(B", "\xC3\xA9",
    "\xEF\xBB\xBF", "\x82\xA0", "(", ")", "Content-Type: multipart/signed; boundary=b\r\n", "--b\r\n",
    "Content-Type: application/pkcs7-mime\r\nContent-Transfer-Encoding: base64\r\n", "MIAGCSqGSIb3DQEHAqCA",
};

// Builds 0 to 59 parts, so the input can be empty. About a third of the parts are 1 to 8 random
// bytes, and the rest are pieces picked uniformly from garrPieces.
QByteArray MakeInput(std::mt19937& random)
{
    QByteArray input;
    const int nParts = int(random() % 60);
    for (int i = 0; i < nParts; ++i) {
        if (random() % 3 == 0) {
            const int nBytes = int(random() % 8) + 1;
            for (int j = 0; j < nBytes; ++j)
                input.append(char(random() % 256));
        } else {
            input.append(garrPieces[random() % (sizeof(garrPieces) / sizeof(garrPieces[0]))]);
        }
    }
    return input;
}

TEST(ReaderRandomInput, NeverCrashesAndIsDeterministic)
{
    // A fixed seed makes every run produce the same 20000 inputs, and each failure prints its
    // input in hex to reproduce it.
    std::mt19937 random(20240101);
    for (int i = 0; i < 20000; ++i) {
        const QByteArray input = MakeInput(random);
        CEmail first;
        first.LoadFromMime(input);
        CEmail second;
        second.LoadFromMime(input);
        const QString strKey = first.ComputeMessageKey(QStringLiteral("base64"), true);
        // Whatever the input, the key must keep its fixed length and trailing padding.
        ASSERT_EQ(strKey.size(), 12) << input.toHex().toStdString();
        ASSERT_TRUE(strKey.endsWith(QLatin1Char('='))) << input.toHex().toStdString();
        // Two separate objects load the same bytes, so a key that depends on anything but the
        // input shows up as a mismatch.
        ASSERT_EQ(second.ComputeMessageKey(QStringLiteral("base64"), true), strKey) << input.toHex().toStdString();
    }
}

// The undamaged bytes must give the content "hi". Each damaged copy then gets 1 to 4 random byte
// changes and, one time in four, a truncation. The result is ignored, since only a clean return is
// required.
TEST(ReaderRandomInput, SignedDataReaderRejectsDamagedInput)
{
    std::mt19937 random(7);
    const QByteArray start = QByteArray::fromBase64("MIAGCSqGSIb3DQEHAqCAMIACAQExADCABgkqhkiG9w0BBwGggCSABAJoaQAAAAAAADEAAAAAAAAA");
    QByteArray content;
    ASSERT_TRUE(GetSignedDataContent(start, content));
    EXPECT_EQ(content, "hi");
    for (int i = 0; i < 20000; ++i) {
        QByteArray damaged = start;
        const int nChanges = int(random() % 4) + 1;
        for (int j = 0; j < nChanges; ++j)
            damaged[random() % damaged.size()] = char(random() % 256);
        if (random() % 4 == 0)
            damaged.truncate(random() % damaged.size());
        GetSignedDataContent(damaged, content);
    }
}

} // namespace
