// The address-list state machine: which entries an address field yields.
#include "AddressListParser.h"

#include <gtest/gtest.h>

namespace {

// Entries written as "name|address", joined with "; ".
QByteArray Describe(const QList<ST_MAIL_ADDRESS_ENTRY>& listEntries)
{
    // Each entry shows as "name|address", so an entry without a name starts with "|". An empty
    // list joins to an empty array.
    QList<QByteArray> listParts;
    for (const ST_MAIL_ADDRESS_ENTRY& entry : listEntries)
        listParts.append(entry.name + "|" + entry.address);
    return listParts.join("; ");
}

TEST(AddressListParser, Entries)
{
    struct Case
    {
        QByteArray text;
        QByteArray entries;
    };
    // The expected strings record the parser's exact splits. A comment after an address becomes an
    // entry of its own. Bare names in angle brackets run into a single address. An unclosed quote
    // leaves the whole text as the address. A cut-short encoded word drops the name. CR and LF
    // stay inside the name.
    const Case arrCases[] = {
        {"", ""},
        {"bob@x.com", "|bob@x.com"},
        {"Bob Smith <bob@x.com>", "Bob Smith|bob@x.com"},
        {"\"Smith, Bob\" <bob@x.com>, carol@y", "Smith, Bob|bob@x.com; |carol@y"},
        {"\"a\\\"b\\\\c\" <q@x>", "a\"b\\c|q@x"},
        {"\"unterminated <x@y>", "|unterminated <x@y>"},
        {"bob@x.com (Bob Smith)", "|bob@x.com; |(Bob Smith)"},
        {"<bob>, <carol>", "|bobcarol"},
        {"bob, carol", "|bob; |carol"},
        {"Undisclosed recipients:;", "|Undisclosed recipients:;"},
        {"\"Quoted\"Name <q@x>", "QuotedName|q@x"},
        {"Name \"Quoted\" <q@x>", "Name Quoted|q@x"},
        {"<a@x> <b@y>", "|a@x; |b@y"},
        {"<a@x> trailing", "|a@x; |trailing"},
        {"=?utf-8?Q?B=C3=B6b?= <b@x>", "=?utf-8?Q?B=C3=B6b?=|b@x"},
        {"=?utf-8?Q?cut <b@x>", "|b@x"},
        {"=?utf-8?X?word?= <b@x>", "=?utf-8?X?word?=|b@x"},
        {"/O=ORG/CN=BOB, other", "|/O=ORG/CN=BOB; |other"},
        {"name,, <a@x>", "|name; |a@x"},
        {"a\r\n\t<b@x>", "a\r\n|b@x"},  // CR and LF end no atom
    };
    for (const Case& test : arrCases)
        EXPECT_EQ(Describe(CAddressListParser::Parse(test.text)), test.entries) << test.text.toStdString();
}

} // namespace
