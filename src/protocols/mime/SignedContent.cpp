/*
 * Finds the signed content inside a signed message so that its header can be read.
 * GetSignedInnerMime looks at the top-level Content-Type. For multipart/signed, it takes the first
 * body part by its boundary. For PKCS #7 signed data, it base64-decodes the body when needed and
 * walks the BER structure down to the encapsulated content bytes. The BER helpers read one element
 * at a time, bounded by the enclosing element, so no read runs past its parent's end.
 */
#include "SignedContent.h"

namespace {

QByteArray GetFirstField(const QList<ST_MIME_FIELD>& listFields, const QByteArray& name)
{
    for (const ST_MIME_FIELD& field : listFields) {
        if (EqualsIgnoringAsciiCase(field.name, name))
            return field.value;
    }
    return QByteArray();
}

QByteArray GetMediaType(const QByteArray& contentType)
{
    // Parameters after the first semicolon are ignored and the type is lower-cased. Example:
    // "Multipart/Signed; boundary=b" gives multipart/signed.
    const qsizetype nSemicolon = contentType.indexOf(';');
    return ToAsciiLower(TrimHeaderSpace(nSemicolon < 0 ? contentType : contentType.left(nSemicolon)));
}

// The first body part of a multipart body, "" when there is no complete one.
QByteArray GetFirstPart(const QByteArray& body, const QByteArray& boundary)
{
    const QByteArray delimiter = "--" + boundary;
    // The first delimiter counts only at the body's start or right after a LF.
    qsizetype nStart = body.startsWith(delimiter) ? 0 : body.indexOf("\n" + delimiter);
    if (nStart < 0)
        return QByteArray();
    // The rest of the delimiter line is skipped; the part starts after that line's LF.
    const qsizetype nLineEnd = body.indexOf('\n', nStart + (body[nStart] == '\n' ? 1 : 0));
    if (nLineEnd < 0)
        return QByteArray();
    const qsizetype nPartStart = nLineEnd + 1;
    // Example: in "--b\r\nX: y\r\n\r\nhi\r\n--b--" the part starts at offset 5 and ends before the
    // CR that precedes the second delimiter, giving "X: y\r\n\r\nhi". With no second delimiter,
    // the result is empty.
    qsizetype nPartEnd = body.indexOf("\n" + delimiter, nPartStart);
    if (nPartEnd < 0)
        return QByteArray();
    if (nPartEnd > nPartStart && body[nPartEnd - 1] == '\r')
        --nPartEnd;
    return body.mid(nPartStart, nPartEnd - nPartStart);
}

// One BER element: its tag byte, whether it is constructed, and where its
// content lies. Indefinite lengths are resolved by walking the children.
struct BerElement
{
    unsigned char uchTag = 0;
    bool bConstructed = false;
    qsizetype nContentStart = 0;
    // For an indefinite length, nContentEnd is the offset of the two zero bytes and nEnd lies
    // after them. For a definite length, the two are equal.
    qsizetype nContentEnd = 0;
    qsizetype nEnd = 0;
};

bool ReadBerElement(const QByteArray& data, qsizetype nPos, qsizetype nLimit, BerElement& element, int nDepth = 0)
{
    // The tag and length bytes must both fit before nLimit. Nesting deeper than 64 levels is
    // refused.
    if (nDepth > 64 || nPos + 2 > nLimit)
        return false;
    const unsigned char uchTag = static_cast<unsigned char>(data[nPos++]);
    if ((uchTag & 0x1F) == 0x1F)
        return false; // high tag numbers do not occur in the structures read here
    element.uchTag = uchTag;
    element.bConstructed = (uchTag & 0x20) != 0;
    const unsigned char uchLength = static_cast<unsigned char>(data[nPos++]);
    // An indefinite length is accepted only for constructed elements. The content runs over whole
    // children until a 00 00 pair appears at a child boundary.
    if (uchLength == 0x80) {
        if (!element.bConstructed)
            return false;
        element.nContentStart = nPos;
        while (true) {
            if (nPos + 2 > nLimit)
                return false;
            if (data[nPos] == 0 && data[nPos + 1] == 0) {
                element.nContentEnd = nPos;
                element.nEnd = nPos + 2;
                return true;
            }
            BerElement child;
            if (!ReadBerElement(data, nPos, nLimit, child, nDepth + 1))
                return false;
            nPos = child.nEnd;
        }
    }
    qsizetype nLength = 0;
    if (uchLength < 0x80) {
        nLength = uchLength;
    } else {
        // The long form allows up to four length bytes, read big-endian. Example: 82 01 00 gives
        // 256.
        const int nBytes = uchLength & 0x7F;
        if (nBytes > 4 || nPos + nBytes > nLimit)
            return false;
        for (int i = 0; i < nBytes; ++i)
            nLength = (nLength << 8) | static_cast<unsigned char>(data[nPos++]);
    }
    // The content must end at or before nLimit; for children, nLimit is the parent's content end.
    if (nLength > nLimit - nPos)
        return false;
    element.nContentStart = nPos;
    element.nContentEnd = nPos + nLength;
    element.nEnd = element.nContentEnd;
    return true;
}

// The children of a constructed element, in order.
bool ReadBerChildren(const QByteArray& data, const BerElement& parent, QList<BerElement>& listChildren)
{
    qsizetype nPos = parent.nContentStart;
    while (nPos < parent.nContentEnd) {
        BerElement child;
        if (!ReadBerElement(data, nPos, parent.nContentEnd, child))
            return false;
        listChildren.append(child);
        nPos = child.nEnd;
    }
    return true;
}

// An OCTET STRING's bytes, joining the segments of a constructed one.
bool ReadOctetString(const QByteArray& data, const BerElement& element, QByteArray& bytes, int nDepth = 0)
{
    // The tag must have number 4 in its low five bits, primitive or constructed. Constructed
    // segments may themselves be constructed, up to 16 levels deep, and their bytes are appended
    // in order.
    if ((element.uchTag & 0x1F) != 0x04 || nDepth > 16)
        return false;
    if (!element.bConstructed) {
        bytes.append(data.mid(element.nContentStart, element.nContentEnd - element.nContentStart));
        return true;
    }
    QList<BerElement> listSegments;
    if (!ReadBerChildren(data, element, listSegments))
        return false;
    for (const BerElement& segment : listSegments) {
        if (!ReadOctetString(data, segment, bytes, nDepth + 1))
            return false;
    }
    return true;
}

} // namespace

QByteArray GetContentTypeParameter(const QByteArray& contentType, const QByteArray& parameter)
{
    // Each parameter after a semicolon is read as name=value. A segment without = ends the search
    // with an empty result.
    qsizetype nPos = contentType.indexOf(';');
    while (nPos >= 0 && nPos < contentType.size()) {
        ++nPos;
        qsizetype nEquals = contentType.indexOf('=', nPos);
        if (nEquals < 0)
            return QByteArray();
        const QByteArray name = TrimHeaderSpace(contentType.mid(nPos, nEquals - nPos));
        qsizetype nValue = nEquals + 1;
        while (nValue < contentType.size() && (contentType[nValue] == ' ' || contentType[nValue] == '\t'))
            ++nValue;
        QByteArray value;
        // A quoted value runs to the next unescaped quote, and a backslash takes the byte after it
        // literally. An unquoted value runs to the next semicolon and is trimmed. Example:
        // boundary="a\"b" gives a"b.
        if (nValue < contentType.size() && contentType[nValue] == '"') {
            qsizetype i = nValue + 1;
            for (; i < contentType.size() && contentType[i] != '"'; ++i) {
                if (contentType[i] == '\\' && i + 1 < contentType.size())
                    ++i;
                value.append(contentType[i]);
            }
            nPos = contentType.indexOf(';', i);
        } else {
            nPos = contentType.indexOf(';', nValue);
            value = TrimHeaderSpace(contentType.mid(nValue, (nPos < 0 ? contentType.size() : nPos) - nValue));
        }
        // The first parameter whose name matches, ignoring A-to-Z case, wins.
        if (EqualsIgnoringAsciiCase(name, parameter))
            return value;
    }
    return QByteArray();
}

bool GetSignedDataContent(const QByteArray& der, QByteArray& content)
{
    static const QByteArray signedDataOid("\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", 9);
    BerElement contentInfo;
    QList<BerElement> listInfo;
    // The outer SEQUENCE's first child must be an OBJECT IDENTIFIER whose content equals
    // signedDataOid byte for byte, and its second child must be a [0] wrapper.
    if (!ReadBerElement(der, 0, der.size(), contentInfo) || contentInfo.uchTag != 0x30 ||
        !ReadBerChildren(der, contentInfo, listInfo) || listInfo.size() < 2 || listInfo[0].uchTag != 0x06 ||
        der.mid(listInfo[0].nContentStart, listInfo[0].nContentEnd - listInfo[0].nContentStart) != signedDataOid ||
        listInfo[1].uchTag != 0xA0)
        return false;
    QList<BerElement> listExplicit;
    if (!ReadBerChildren(der, listInfo[1], listExplicit) || listExplicit.isEmpty() || listExplicit[0].uchTag != 0x30)
        return false;
    QList<BerElement> listSignedData;
    // Inside the wrapper's SEQUENCE, the third child is the encapsulated content SEQUENCE. That
    // SEQUENCE's second child, [0], holds the OCTET STRING whose bytes are returned.
    if (!ReadBerChildren(der, listExplicit[0], listSignedData) || listSignedData.size() < 3 ||
        listSignedData[2].uchTag != 0x30)
        return false;
    QList<BerElement> listEncapsulated;
    if (!ReadBerChildren(der, listSignedData[2], listEncapsulated) || listEncapsulated.size() < 2 ||
        listEncapsulated[1].uchTag != 0xA0)
        return false;
    QList<BerElement> listContent;
    if (!ReadBerChildren(der, listEncapsulated[1], listContent) || listContent.isEmpty())
        return false;
    QByteArray bytes;
    if (!ReadOctetString(der, listContent[0], bytes))
        return false;
    // content is written only when every step succeeded.
    content = bytes;
    return true;
}

bool GetSignedInnerMime(const QList<ST_MIME_FIELD>& listFields, const QByteArray& mime, qsizetype nBodyStart,
                        QByteArray& innerMime)
{
    const QByteArray contentType = GetFirstField(listFields, "Content-Type");
    const QByteArray mediaType = GetMediaType(contentType);
    // A multipart/signed message without a boundary, or without a complete first part, is treated
    // as unsigned.
    if (mediaType == "multipart/signed") {
        const QByteArray boundary = GetContentTypeParameter(contentType, "boundary");
        if (boundary.isEmpty())
            return false;
        const QByteArray part = GetFirstPart(mime.mid(nBodyStart), boundary);
        if (part.isEmpty())
            return false;
        innerMime = part;
        return true;
    }
    if (mediaType != "application/pkcs7-mime" && mediaType != "application/x-pkcs7-mime")
        return false;
    // A missing smime-type is accepted; any value other than signed-data is not unwrapped.
    const QByteArray smimeType = ToAsciiLower(GetContentTypeParameter(contentType, "smime-type"));
    if (!smimeType.isEmpty() && smimeType != "signed-data")
        return false;
    const QByteArray encoding = ToAsciiLower(GetFirstField(listFields, "Content-Transfer-Encoding"));
    const QByteArray body = mime.mid(nBodyStart);
    // With any transfer encoding other than base64, the body bytes are parsed as BER unchanged.
    const QByteArray der = encoding == "base64" ? QByteArray::fromBase64(body) : body;
    return GetSignedDataContent(der, innerMime);
}
