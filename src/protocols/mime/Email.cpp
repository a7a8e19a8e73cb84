/*
 * Builds a message's stored header view and its duplicate-detection key. LoadFromMime reads the
 * top-level header through CMimeHeaderReader and, for a signed message, lays the signed content's
 * fields over it. Every getter reads m_listFields, so LoadFromMime must run first. GetFromAddress,
 * GetToAddresses and GetCcAddresses split address fields with CAddressListParser.
 * GetGlobalKeyInput joins Message-ID, Subject, From, Date and the recipients into CR LF separated
 * lines, which ComputeMessageKey hashes with MD5.
 */
#include "Email.h"

#include "AddressListParser.h"
#include "CodePages.h"
#include "EncodedWords.h"
#include "SignedContent.h"

#include <QCryptographicHash>
#include <QSet>
#include <algorithm>

namespace {

QList<QByteArray> GetAddresses(const QByteArray& value)
{
    // Keeps only the address of each entry CAddressListParser yields, in the parser's order, and
    // drops the display names.
    QList<QByteArray> listAddresses;
    for (const ST_MAIL_ADDRESS_ENTRY& entry : CAddressListParser::Parse(value))
        listAddresses.append(entry.address);
    return listAddresses;
}

// A control byte the text does not hold, to stand in for set-aside at signs.
char FindUnusedMarker(const QByteArray& text)
{
    // Tries bytes 1 to 31 in order, skipping TAB, LF and CR. A result of 0 means every candidate
    // occurs in the text, and the caller then leaves the at signs as they are.
    for (char ch = 1; ch < 32; ++ch) {
        if (ch != '\t' && ch != '\n' && ch != '\r' && !text.contains(ch))
            return ch;
    }
    return 0;
}

bool IsHeaderSpace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

} // namespace

QByteArray LowerCaseAddressBytes(const QByteArray& address)
{
    QByteArray lower;
    lower.reserve(address.size());
    for (char ch : address) {
        const unsigned char uch = static_cast<unsigned char>(ch);
        // A zero byte ends the output, so nothing after it reaches the key.
        if (uch == 0)
            break;
        // Example: 'A' (0x41) becomes 0x61, and 0xC9 becomes 0xE9.
        if (uch >= 'A' && uch <= 'Z')
            lower.append(char(uch + 0x20));
        else if (uch >= 0xC0 && uch <= 0xDF)
            lower.append(char(uch + 0x20));
        else
            lower.append(ch);
    }
    return lower;
}

void CEmail::LoadFromMime(const QByteArray& mime)
{
    // The ANSI code page is read once, so the top-level header and the inner header use the same
    // fallback.
    const int nAnsiCodePage = GetAnsiCodePage();
    qsizetype nBodyStart = 0;
    m_listFields = CMimeHeaderReader::ReadFields(CMimeHeaderReader::GetHeaderBlock(mime, nBodyStart), nAnsiCodePage);

    QByteArray innerMime;
    // Unsigned messages, and signed ones whose content cannot be found, keep the top-level fields
    // exactly as read.
    if (!GetSignedInnerMime(m_listFields, mime, nBodyStart, innerMime))
        return;
    // The wrapper's content-describing fields are dropped before the inner header is looked at. A
    // signed content that starts with an empty line therefore leaves the message without these
    // three fields.
    m_listFields.removeIf([](const ST_MIME_FIELD& field) {
        return EqualsIgnoringAsciiCase(field.name, "Content-Type") ||
               EqualsIgnoringAsciiCase(field.name, "Content-Transfer-Encoding") ||
               EqualsIgnoringAsciiCase(field.name, "Content-Disposition");
    });
    // Content that starts with an empty line has no header of its own.
    if (innerMime.startsWith("\r\n") || innerMime.startsWith('\n'))
        return;
    qsizetype nInnerBody = 0;
    const QList<ST_MIME_FIELD> listInner =
        CMimeHeaderReader::ReadFields(CMimeHeaderReader::GetHeaderBlock(innerMime, nInnerBody), nAnsiCodePage);
    for (const ST_MIME_FIELD& inner : listInner) {
        // An inner field overwrites the value of the first field with the same name and keeps that
        // field's position, or it is appended. When inner names repeat, the last value wins.
        auto it = std::find_if(m_listFields.begin(), m_listFields.end(), [&](const ST_MIME_FIELD& field) {
            return EqualsIgnoringAsciiCase(field.name, inner.name);
        });
        if (it != m_listFields.end())
            it->value = inner.value;
        else
            m_listFields.append(inner);
    }
}

QByteArray CEmail::GetHeaderField(const QByteArray& name) const
{
    for (const ST_MIME_FIELD& field : m_listFields) {
        if (EqualsIgnoringAsciiCase(field.name, name))
            return field.value;
    }
    return QByteArray();
}

QByteArray CEmail::GetFromAddress() const
{
    QByteArray text = GetHeaderField("From");
    // Base64 and Q encoded words are decoded before the split, so the parser sees the decoded text
    // of an encoded display name.
    if (text.contains("?B?") || text.contains("?b?"))
        text = DecodeEncodedWords(text);
    if (text.contains("?Q?") || text.contains("?q?"))
        text = DecodeEncodedWords(text);

    // (a) With more than one at sign, only those inside the first <...> pair
    // mark addresses; the others are set aside for the split.
    char chAtMarker = 0;
    // Only the first < and the first > after it count as the bracket pair.
    const qsizetype nLess = text.indexOf('<');
    const qsizetype nGreater = nLess < 0 ? -1 : text.indexOf('>', nLess);
    // Example: "a@b" <c@d> has two at signs. The one at offset 2 lies before the <, so it becomes
    // the marker and the parser sees only c@d as an address. If no free marker exists, the text
    // stays unchanged.
    if (nGreater >= 0 && text.count('@') > 1) {
        chAtMarker = FindUnusedMarker(text);
        for (qsizetype i = 0; chAtMarker && i < text.size(); ++i) {
            if (text[i] == '@' && (i < nLess || i > nGreater))
                text[i] = chAtMarker;
        }
    }

    // (b) A quoted local part: its quotes are taken out for the split.
    bool bQuotedLocalPart = false;
    const qsizetype nClosingQuote = text.indexOf("\"@");
    if (nClosingQuote >= 0) {
        // The closing quote is removed first, so the opening quote's offset, which lies before it,
        // stays valid.
        const qsizetype nOpeningQuote = nClosingQuote > 0 ? text.lastIndexOf('"', nClosingQuote - 1) : -1;
        if (nOpeningQuote >= 0) {
            text.remove(nClosingQuote, 1);
            text.remove(nOpeningQuote, 1);
            bQuotedLocalPart = true;
        }
    }

    // (c) A comma in an unquoted display name must not split the entry.
    if (text.contains(',') && text.contains('<')) {
        const qsizetype nBracket = text.indexOf('<');
        QByteArray name = text.left(nBracket);
        qsizetype nBegin = 0;
        qsizetype nEnd = name.size();
        while (nBegin < nEnd && IsHeaderSpace(name[nBegin]))
            ++nBegin;
        while (nEnd > nBegin && IsHeaderSpace(name[nEnd - 1]))
            --nEnd;
        name = name.mid(nBegin, nEnd - nBegin).replace("\"", "");
        text = "\"" + name + "\" " + text.mid(nBracket);
    }

    const QList<ST_MAIL_ADDRESS_ENTRY> listEntries = CAddressListParser::Parse(text);
    if (listEntries.isEmpty())
        return QByteArray();
    QByteArray address = listEntries.first().address;
    // The set-aside at signs are restored in the returned address only.
    if (chAtMarker)
        address.replace(chAtMarker, '@');
    // Quotes are put back around everything before the first at sign.
    if (bQuotedLocalPart) {
        const qsizetype nAt = address.indexOf('@');
        if (nAt >= 0)
            address = "\"" + address.left(nAt) + "\"" + address.mid(nAt);
    }
    return address;
}

QList<QByteArray> CEmail::GetToAddresses() const
{
    return GetAddresses(GetHeaderField("To"));
}

QList<QByteArray> CEmail::GetCcAddresses() const
{
    return GetAddresses(GetHeaderField("Cc"));
}

QByteArray CEmail::GetGlobalKeyInput() const
{
    // Message-ID is taken as stored, without trimming.
    QByteArray input = GetHeaderField("Message-ID");
    input.append("\r\n");

    QByteArray subject = TrimHeaderSpace(GetHeaderField("Subject"));
    for (char& ch : subject) {
        if (ch == '\r' || ch == '\t' || ch == '\n')
            ch = ' ';
    }
    QByteArray collapsed;
    collapsed.reserve(subject.size());
    // Runs of spaces collapse to one. Example: "Re:\t\tHi" becomes "Re:  Hi" and then "Re: Hi".
    for (char ch : subject) {
        if (ch != ' ' || !collapsed.endsWith(' '))
            collapsed.append(ch);
    }
    input.append(collapsed);
    input.append("\r\n");

    QByteArray from = GetFromAddress();
    // Address fields keep their line breaks when stored, so CR and LF can reach this point.
    from.replace("\r", "").replace("\n", "");
    input.append(LowerCaseAddressBytes(from));
    input.append("\r\n");

    input.append(TrimHeaderSpace(GetHeaderField("Date")));
    input.append("\r\n");

    QList<QByteArray> listRecipients;
    QSet<QByteArray> setTaken;
    // To addresses come before Cc. Each recipient is kept once, at its first occurrence, judged by
    // its A-to-Z lower-cased form. The form that is kept is lowered by LowerCaseAddressBytes
    // instead.
    for (const QList<QByteArray>& listAddresses : {GetToAddresses(), GetCcAddresses()}) {
        for (const QByteArray& address : listAddresses) {
            if (address.isEmpty())
                continue;
            const QByteArray folded = ToAsciiLower(address);
            if (setTaken.contains(folded))
                continue;
            setTaken.insert(folded);
            listRecipients.append(LowerCaseAddressBytes(address));
        }
    }
    std::sort(listRecipients.begin(), listRecipients.end(), [](const QByteArray& a, const QByteArray& b) {
        return std::lexicographical_compare(reinterpret_cast<const unsigned char*>(a.constData()),
                                            reinterpret_cast<const unsigned char*>(a.constData()) + a.size(),
                                            reinterpret_cast<const unsigned char*>(b.constData()),
                                            reinterpret_cast<const unsigned char*>(b.constData()) + b.size());
    });
    // The recipient line ends the input without a trailing CR LF. With no recipients, the input
    // ends with the Date line's CR LF.
    input.append(listRecipients.join(','));
    return input;
}

QString CEmail::ComputeMessageKey(const QString& encoding, bool bFold) const
{
    // The digest is computed even when the encoding then gives an empty result.
    QByteArray digest = QCryptographicHash::hash(GetGlobalKeyInput(), QCryptographicHash::Md5);
    if (bFold) {
        // Folding XORs byte i with byte i+8, which leaves 8 bytes. Base64 turns these into 12
        // characters instead of 24.
        QByteArray folded(8, '\0');
        for (int i = 0; i < 8; ++i)
            folded[i] = char(digest[i] ^ digest[i + 8]);
        digest = folded;
    }
    if (encoding.compare(QLatin1String("base64"), Qt::CaseInsensitive) != 0)
        return QString();
    return QString::fromLatin1(digest.toBase64());
}
