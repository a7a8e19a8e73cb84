#pragma once
// The message reader's address-list parser: splits an address field value into
// entries of display name and address with a small token state machine. It is
// deliberately not an RFC 5322 parser: stored message keys depend on exactly
// how it splits (a bare name becomes an address, a comment after an address
// becomes an address of its own, display names never reach the key).
#include <QByteArray>
#include <QList>

struct ST_MAIL_ADDRESS_ENTRY
{
    QByteArray name;
    QByteArray address;
};

class CAddressListParser
{
public:
    static QList<ST_MAIL_ADDRESS_ENTRY> Parse(const QByteArray& text);
};
