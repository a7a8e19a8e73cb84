/*
 * Validates typed addresses, tells mapping files apart by their encoding, and copies a destination
 * account's settings out of a grid row. Mapping-file detection looks for the header text at the
 * start of the first line, trying UTF-16LE before 8-bit text. ReadsAsUtf16 instead guesses the
 * encoding from the bytes beside the first '@' that settles it. The grid lookup matches column 2
 * by exact text.
 */
#include "InputHelpers.h"

#include "TextFiles.h"

#include <QAbstractItemModel>
#include <QFile>

namespace {
// Text that the first line of a mapping file must start with.
const QString kMappingFileMarker = QStringLiteral("Source IMAP Mailbox");

bool IsAllowedAddressChar(QChar ch)
{
    // Only ASCII letters are upper-cased before the test, so a non-ASCII
    // letter never passes.
    const char16_t u = ch.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == '.' ||
           u == '@' || u == '-';
}

QString CellText(const QAbstractItemModel* pGrid, int nRow, int nColumn)
{
    return pGrid->data(pGrid->index(nRow, nColumn), Qt::DisplayRole).toString();
}

} // namespace

int ValidateEMail(QString Address)
{
    const qsizetype nLastAt = Address.lastIndexOf(QLatin1Char('@'));
    const qsizetype nLastDot = Address.lastIndexOf(QLatin1Char('.'));
    // Both an '@' and a '.' are needed somewhere in the text; a dot that comes before the '@' also
    // satisfies this test.
    if (nLastAt < 0 || nLastDot < 0)
        return 0;
    if (Address.size() - nLastDot - 1 > 5)
        return 0;
    // No underscore is allowed from the last '@' onwards.
    if (Address.indexOf(QLatin1Char('_'), nLastAt) >= 0)
        return 0;
    // A second '@' fails, since the first '@' must also be the last.
    if (Address.indexOf(QLatin1Char('@')) != nLastAt)
        return 0;
    for (QChar ch : Address) {
        if (!IsAllowedAddressChar(ch))
            return 0;
    }
    return 1;
}

int GetIfUnicode(const QString& strPathSelected)
{
    QFile file(strPathSelected);
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    // First line read as UTF-16LE: up to the first line-feed code unit.
    QByteArray firstLine;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(4096);
        // Scanning resumes at the last even offset of the earlier data, so a line feed split
        // across two chunks is still found and odd offsets, which sit inside a UTF-16 unit, are
        // never tested.
        const qsizetype nOldSize = firstLine.size() & ~qsizetype(1);
        firstLine.append(chunk);
        bool bFound = false;
        for (qsizetype i = nOldSize; i + 1 < firstLine.size(); i += 2) {
            // A line feed in UTF-16LE is the byte pair 0A 00 starting at an even offset.
            if (firstLine[i] == '\n' && firstLine[i + 1] == '\0') {
                firstLine.truncate(i);
                bFound = true;
                break;
            }
        }
        // Stops at the first line end, or when a read returns nothing, which happens at the end of
        // a file without any line feed.
        if (bFound || chunk.isEmpty())
            break;
    }
    if (DecodeUtf16Le(firstLine).startsWith(kMappingFileMarker))
        return 1;
    // Rewinds for the 8-bit reading; a failed seek is reported like a failed open.
    if (!file.seek(0))
        return 2;
    // readLine stops at the first 0A byte; in a UTF-16 file the interleaved zero bytes keep the
    // marker from matching, so only 8-bit text reaches 0 here.
    if (Decode8Bit(file.readLine()).startsWith(kMappingFileMarker))
        return 0;
    return -1;
}

bool ReadsAsUtf16(const QString& strPathSelected)
{
    constexpr int kWindow = 65536;
    QFile file(strPathSelected);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    QByteArray buffer = file.read(kWindow);
    // Pads a short file with zero bytes to the full window, so the loop below never indexes past
    // the buffer.
    buffer.append(QByteArray(kWindow - buffer.size(), '\0'));
    // An '@' with zero bytes on both sides means UTF-16LE; one with non-zero bytes on both sides
    // means 8-bit text; one with a zero on a single side is passed over.
    for (int i = 1; i < kWindow - 1; ++i) {
        if (buffer[i] != '@')
            continue;
        const bool bLeftZero = buffer[i - 1] == '\0';
        const bool bRightZero = buffer[i + 1] == '\0';
        if (bLeftZero && bRightZero)
            return true;
        if (!bLeftZero && !bRightZero)
            return false;
    }
    // When no '@' in the window decides, or the file can't be opened, the answer is UTF-16LE.
    return true;
}

void GetLoginPassword(const QAbstractItemModel* pDestinationGrid, const QString& strDestinationMailBox,
                      QString& strLoginAccount, QString& strLoginPassword, QString& strServerName, QString& strPort,
                      QString& strSSL, QString& strProxyAddreess, QString& strProxyPort)
{
    int nRow = 0;
    // The first row whose column 2 equals the mailbox exactly is taken; letter case counts here,
    // unlike in CMailboxAddressIndex.
    while (nRow < pDestinationGrid->rowCount() && CellText(pDestinationGrid, nRow, 2) != strDestinationMailBox)
        ++nRow;
    if (nRow == pDestinationGrid->rowCount())
        return;
    strLoginAccount = CellText(pDestinationGrid, nRow, 0);
    strLoginPassword = CellText(pDestinationGrid, nRow, 1);
    strServerName = CellText(pDestinationGrid, nRow, 3);
    strPort = CellText(pDestinationGrid, nRow, 4);
    strSSL = CellText(pDestinationGrid, nRow, 5);
    strProxyAddreess = CellText(pDestinationGrid, nRow, 6);
    strProxyPort = CellText(pDestinationGrid, nRow, 7);
}

void GetLoginPassword(const QAbstractItemModel* pDestinationGrid, const QString& strDestinationMailBox,
                      QString& strLoginAccount, QString& strLoginPassword, QString& strServerName)
{
    // These receive the columns the short form doesn't return and are then discarded.
    QString strPort, strSSL, strProxyAddreess, strProxyPort;
    GetLoginPassword(pDestinationGrid, strDestinationMailBox, strLoginAccount, strLoginPassword, strServerName, strPort,
                     strSSL, strProxyAddreess, strProxyPort);
}
