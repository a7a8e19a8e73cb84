// The message key and the bytes it hashes, for messages that exercise each
// rule of the header reader. Every expected hash input below is written out by
// hand from the rules, so a change of any stored byte shows up here.
#include "Email.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// One golden case: a label printed on failure, the raw MIME message, and the exact bytes expected
// as the hash input.
struct KeyCase
{
    const char* chName;
    QByteArray message;
    QByteArray expectedInput;
};

// Starting from a QByteArray makes every following + append bytes, not add to a pointer.
QByteArray Bytes(const char* chText)
{
    return QByteArray(chText);
}

// The hash input for the common fields, so the cases below spell out only
// what they are about.
QByteArray Input(const char* chMessageId, const char* chSubject, const char* chFrom, const char* chDate,
                 const char* chRecipients)
{
    // The fields are joined with CRLF in a fixed order, and the recipients are comma-joined. For
    // the first case this gives "<1234>\r\nHello world\r\nalice\r\nMon, 1 Jan 2024 10:00:00
    // +0000\r\nbob,carol". An empty message still gives four CRLFs.
    return Bytes(chMessageId) + "\r\n" + chSubject + "\r\n" + chFrom + "\r\n" + chDate + "\r\n" + chRecipients;
}

// Recipients from To and Cc are merged, de-duplicated, byte-wise lower-cased and sorted by
// unsigned byte value, so bytes of 0x80 and above sort after ASCII. De-duplication runs before
// lower-casing, so addresses that become equal only afterwards are all kept. When the header uses
// CRLF, a bare LF does not end a line, so "To: A\nCc: B" stays a single To value.
const KeyCase garrKeyCases[] = {
    {"bare names",
     Bytes("Message-ID: <1234>\r\nSubject: Hello world\r\nFrom: alice\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
           "To: bob\r\nCc: carol\r\n\r\nbody\r\n"),
     Input("<1234>", "Hello world", "alice", "Mon, 1 Jan 2024 10:00:00 +0000", "bob,carol")},
    {"no fields", Bytes(""), Input("", "", "", "", "")},
    {"no header, only a body line", Bytes("Just a body line\r\n"), Input("", "", "", "", "")},
    {"field names ignore case, only the first field counts",
     Bytes("message-id: <A@B>\r\nSUBJECT: first\r\nSubject: second\r\nDATE: d1\r\nDate: d2\r\n\r\n"),
     Input("<A@B>", "first", "", "d1", "")},
    {"Message ID with a space is Message-ID", Bytes("Message ID: <x@y>\r\n\r\n"), Input("<x@y>", "", "", "", "")},
    {"subject white space", Bytes("Subject:   Re:\tHello   world \r\n\r\n"), Input("", "Re: Hello world", "", "", "")},
    {"subject folded at a space", Bytes("Subject: Hello\r\n world\r\n\r\n"), Input("", "Hello world", "", "", "")},
    {"subject folded at a tab", Bytes("Subject: Hello\r\n\tworld\r\n\r\n"), Input("", "Hello world", "", "", "")},
    {"encoded words separated by white space",
     Bytes("Subject: =?utf-8?Q?Hello?= \r\n =?utf-8?B?V29ybGQ=?=\r\n\r\n"), Input("", "HelloWorld", "", "", "")},
    {"encoded word between plain text", Bytes("Subject: Re: =?iso-8859-1?Q?Caf=E9?= ok\r\n\r\n"),
     Input("", "Re: Caf\xC3\xA9 ok", "", "", "")},
    {"cut-short encoded word keeps what came before", Bytes("Subject: Hello =?utf-8?Q?World\r\n\r\n"),
     Input("", "Hello", "", "", "")},
    {"ISO-2022-JP encoded word", Bytes("Subject: =?ISO-2022-JP?B?GyRCJCIbKEI=?=\r\n\r\n"),
     Input("", "\xE3\x81\x82", "", "", "")},
    {"raw ISO-2022-JP header", Bytes("Subject: \x1b$B$\"\x1b(B\r\n\r\n"), Input("", "\xE3\x81\x82", "", "", "")},
    {"raw Latin-1 subject from the ANSI code page", Bytes("Subject: Caf\xE9\r\n\r\n"),
     Input("", "Caf\xC3\xA9", "", "", "")},
    {"raw UTF-8 subject", Bytes("Subject: Caf\xC3\xA9\r\n\r\n"), Input("", "Caf\xC3\xA9", "", "", "")},
    {"UTF-8 Cyrillic read as ANSI (too few improbable bytes)", Bytes("Subject: \xD0\x9F\xD1\x80\xD0\xB8\r\n\r\n"),
     Input("", "\xC3\x90\xC5\xB8\xC3\x91\xE2\x82\xAC\xC3\x90\xC2\xB8", "", "", "")},
    {"UTF-8 ellipsis kept (improbable ANSI byte)", Bytes("Subject: Wait\xE2\x80\xA6\r\n\r\n"),
     Input("", "Wait\xE2\x80\xA6", "", "", "")},
    {"KOI8-R named in the header",
     Bytes("Content-Type: text/plain; charset=koi8-r\r\nSubject: \xF0\xD2\xC9\r\n\r\n"),
     Input("", "\xD0\x9F\xD1\x80\xD0\xB8", "", "", "")},
    {"windows-1251 named in the header",
     Bytes("Content-Type: text/plain; charset=windows-1251\r\nSubject: \xCF\xF0\xE8\r\n\r\n"),
     Input("", "\xD0\x9F\xD1\x80\xD0\xB8", "", "", "")},
    {"iso-8859-15 is taken as iso-8859-1", Bytes("Content-Type: text/plain; charset=iso-8859-15\r\nSubject: \xA4\r\n\r\n"),
     Input("", "\xC2\xA4", "", "", "")},
    {"Shift_JIS named in the header", Bytes("Content-Type: text/plain; charset=shift_jis\r\nSubject: \x82\xA0\r\n\r\n"),
     Input("", "\xE3\x81\x82", "", "", "")},
    {"unknown charset of the first encoded word leaves the ANSI code page",
     Bytes("Subject: =?x-unknown?Q?abc?= \xC3\xA9\r\n\r\n"), Input("", "abc \xC3\x83\xC2\xA9", "", "", "")},
    {"Message-ID and Date as stored", Bytes("Message-ID:  <AbC@Host> \r\nDate:  Mon, 1 Jan 2024 10:00:00 +0000 (UTC) \r\n\r\n"),
     Input("<AbC@Host>", "", "", "Mon, 1 Jan 2024 10:00:00 +0000 (UTC)", "")},
    {"From in angle brackets, byte-wise lower-casing",
     Bytes("From: \xC3\x89mile <\xC3\x89mile@Example.COM>\r\n\r\n"), Input("", "", "\xE3\x89mile@example.com", "", "")},
    {"From with at signs outside the brackets", Bytes("From: alice@home.org <Alice@Work.org>\r\n\r\n"),
     Input("", "", "alice@work.org", "", "")},
    {"From with a quoted local part", Bytes("From: \"John.Doe\"@Example.com\r\n\r\n"),
     Input("", "", "\"john.doe\"@example.com", "", "")},
    {"From with a comma in an unquoted name", Bytes("From: Doe, John <John.Doe@Example.com>\r\n\r\n"),
     Input("", "", "john.doe@example.com", "", "")},
    {"From with a Base64 encoded name", Bytes("From: =?utf-8?B?Qm9i?= <Bob@X.com>\r\n\r\n"),
     Input("", "", "bob@x.com", "", "")},
    {"From with a Q encoded comma in the name", Bytes("From: =?utf-8?Q?Smith=2C_John?= <J@X.com>\r\n\r\n"),
     Input("", "", "j@x.com", "", "")},
    {"From without an entry", Bytes("From: <>\r\n\r\n"), Input("", "", "", "", "")},
    {"To and Cc differing only in case", Bytes("To: Bob\r\nCc: BOB\r\n\r\n"), Input("", "", "", "", "bob")},
    {"recipients sorted", Bytes("To: z, a\r\n\r\n"), Input("", "", "", "", "a,z")},
    {"Cc without To", Bytes("Date: d\r\nCc: carol\r\n\r\n"), Input("", "", "", "d", "carol")},
    {"comment after an address becomes an address", Bytes("To: bob@x.com (Bob Smith)\r\n\r\n"),
     Input("", "", "", "", "(bob smith),bob@x.com")},
    {"bare names in angle brackets run together", Bytes("To: <bob>, <carol>\r\n\r\n"),
     Input("", "", "", "", "bobcarol")},
    {"group without members", Bytes("To: Undisclosed recipients:;\r\n\r\n"),
     Input("", "", "", "", "undisclosed recipients:;")},
    {"quoted display names never reach the key",
     Bytes("To: \"Smith, John\" <John@X.com>, jane@Y.com\r\nCc: \"Jane\" <JANE@y.COM>\r\n\r\n"),
     Input("", "", "", "", "jane@y.com,john@x.com")},
    {"X.500 address", Bytes("To: /O=ORG/OU=EXCHANGE/CN=RECIPIENTS/CN=BOB\r\n\r\n"),
     Input("", "", "", "", "/o=org/ou=exchange/cn=recipients/cn=bob")},
    {"de-duplication before lower-casing", Bytes("To: B\xC3\x89@x, \xC3\x89@x\r\nCc: b\xC3\x89@x, \xE3\x89@x\r\n\r\n"),
     Input("", "", "", "", "b\xE3\x89@x,\xE3\x89@x,\xE3\x89@x")},
    {"unsigned byte order", Bytes("To: \xC3\xA9@x, z@x, za@x\r\n\r\n"), Input("", "", "", "", "z@x,za@x,\xE3\xA9@x")},
    {"mbox separator, orphan continuation and a line without colon are dropped",
     Bytes(" orphan\r\nFrom alice@x Mon Jan  1 00:00:00 2024\r\nno colon here\r\n more\r\nFrom: Bob@X\r\n\r\n"),
     Input("", "", "bob@x", "", "")},
    {"LF line ends", Bytes("Subject: one\nTo: two\n\nCc: three\n"), Input("", "one", "", "", "two")},
    {"header ends at LF CR LF", Bytes("Subject: one\n\r\nTo: two\r\n"), Input("", "one", "", "", "")},
    {"header ends at CR LF CR", Bytes("Subject: one\r\n\rTo: two\r\n"), Input("", "one", "", "", "")},
    {"earliest end pattern wins", Bytes("Subject: one\n\nTo: two\r\n\r\n"), Input("", "one", "", "", "")},
    {"mixed line ends keep the bare LF", Bytes("Subject: one\r\nTo: A\nCc: B\r\n\r\n"),
     Input("", "one", "", "", "a\ncc: b")},
};

// The fixture is empty; TEST_P and INSTANTIATE_TEST_SUITE_P need a named class to attach the
// parameters to.
class MessageKeyTest : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(MessageKeyTest, HashInputIsByteExact)
{
    CEmail email;
    email.LoadFromMime(GetParam().message);
    // The comparison uses hex with spaces, so a mismatch points at the exact byte that differs.
    EXPECT_EQ(email.GetGlobalKeyInput().toHex(' '), GetParam().expectedInput.toHex(' ')) << GetParam().chName;
}

// Each entry of garrKeyCases becomes its own test instance under the Golden prefix.
INSTANTIATE_TEST_SUITE_P(Golden, MessageKeyTest, ::testing::ValuesIn(garrKeyCases));

TEST(MessageKey, KnownKeys)
{
    CEmail email;
    // This is the "bare names" message, with the hash input shown in the first case above.
    email.LoadFromMime(garrKeyCases[0].message);
    EXPECT_EQ(email.ComputeMessageKey(QStringLiteral("base64"), true), QStringLiteral("yw8WO+uvVuU="));
    email.LoadFromMime(QByteArray());
    // An empty message still has a fixed key, because its hash input is the four CRLFs and not
    // nothing. The folded keys here are 12 base64 characters; the unfolded digest below gives 24.
    EXPECT_EQ(email.ComputeMessageKey(QStringLiteral("base64"), true), QStringLiteral("NrAh4Ra8lA4="));
    // Without folding the whole digest is encoded.
    EXPECT_EQ(email.ComputeMessageKey(QStringLiteral("base64"), false).size(), 24);
}

TEST(MessageKey, CaseOfMessageIdMattersCaseOfAddressesDoesNot)
{
    auto key = [](const char* chMessage) {
        CEmail email;
        email.LoadFromMime(QByteArray(chMessage));
        return email.ComputeMessageKey(QStringLiteral("base64"), true);
    };
    // Message-ID enters the hash input as stored, so a change of case changes the key.
    EXPECT_NE(key("Message-ID: <abc@x>\r\n\r\n"), key("Message-ID: <ABC@x>\r\n\r\n"));
    // The addresses are lower-cased before hashing, so these two messages share one key.
    EXPECT_EQ(key("From: Alice@X.org\r\nTo: Bob@Y.org\r\n\r\n"), key("From: alice@x.org\r\nTo: BOB@y.ORG\r\n\r\n"));
}

TEST(MessageKey, AnsiCodePageIsASetting)
{
    // The code page comes from the settings for the life of this object. A raw 8-bit subject with
    // no charset named is read with it, so these bytes give the same stored subject as the
    // windows-1251 golden case.
    CScopedSettings settings({{QStringLiteral("AnsiCodePage"), QStringLiteral("1251")}});
    CEmail email;
    email.LoadFromMime(QByteArray("Subject: \xCF\xF0\xE8\r\n\r\n"));
    EXPECT_EQ(email.GetHeaderField("Subject"), QByteArray("\xD0\x9F\xD1\x80\xD0\xB8"));
}

TEST(MessageKey, AddressLowerCasingIsByteWise)
{
    // Besides A–Z, 0xC0 and 0xDF are raised by 0x20 to 0xE0 and 0xFF, while 0x80 and 0xBF stay as
    // they are.
    EXPECT_EQ(LowerCaseAddressBytes("AZaz@[\xC0\xDF\xE0\xFF\x80\xBF]"), QByteArray("azaz@[\xE0\xFF\xE0\xFF\x80\xBF]"));
    // The explicit length keeps the zero byte in the input; the result stops at that byte, leaving
    // "ab".
    EXPECT_EQ(LowerCaseAddressBytes(QByteArray("AB\0CD", 5)), QByteArray("ab"));
}

} // namespace
