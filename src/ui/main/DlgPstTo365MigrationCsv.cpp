// Mapping CSV of the main window: export (also the sample file) and import.
#include "DlgPstTo365Migration.h"

#include "BCGPEditEx.h"
#include "GridColumns.h"
#include "GridText.h"
#include "InputHelpers.h"
#include "MessageBox.h"
#include "TextFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// Export ends every line with this one character and import splits on it alone; a carriage return
// left before it stays in the last field until the trimming at import removes it.
const QChar kLineEnd = QLatin1Char('\n');

// Value of a field's leading decimal digits (an optional sign first); 0 when
// it starts with no digit.
int FieldInteger(const CString& strField)
{
    // Stops at the first non-digit, so "443abc" gives 443, "+8" gives 8, and "abc" or a lone "-"
    // gives 0.
    qsizetype nEnd = 0;
    if (nEnd < strField.size() && (strField[nEnd] == QLatin1Char('-') || strField[nEnd] == QLatin1Char('+')))
        ++nEnd;
    const qsizetype nDigitsStart = nEnd;
    while (nEnd < strField.size() && strField[nEnd] >= QLatin1Char('0') && strField[nEnd] <= QLatin1Char('9'))
        ++nEnd;
    if (nEnd == nDigitsStart)
        return 0;
    bool bOk = false;
    // toInt fails on a digit run beyond the int range, which also yields 0.
    const int nValue = strField.left(nEnd).toInt(&bOk);
    return bOk ? nValue : 0;
}

// First row of the grid whose column nKey equals strKey exactly; -1 if none.
int FindRowExact(const CBCGPGridCtrl& grid, int nKey, const CString& strKey)
{
    // A linear scan with an exact, case-sensitive compare; with duplicate keys the topmost row
    // wins.
    const QAbstractItemModel* pModel = grid.GetModel();
    for (int nRow = 0; nRow < grid.GetRowCount(); ++nRow)
    {
        if (GetGridCellText(pModel, nRow, nKey) == strKey)
            return nRow;
    }
    return -1;
}
} // namespace

// Twelve comma-separated column titles, in the order of the twelve fields each data line must
// have; import skips this line without reading it.
CString CDlgPstTo365Migration::GetMappingCsvHeader()
{
    return QStringLiteral("Source IMAP Mailbox,Source Login Account,Source Password,Source Server name,"
                          "Source Post Number,Connect with SSL(0 or 1),Connect using proxy IP or name(Optional),"
                          "Proxy Port(Optional),Destination Office 365 or Exchange Mailbox,"
                          "Destination Login Account(admin@yourtenant.onmicrosoft.com) or Client ID for modern auth,"
                          "Destination Password or Client Secret for modern auth,"
                          "Destination Server name (Leave it blank for Office 365) or Client ID for modern auth") +
           kLineEnd;
}

// The date and time parts are not zero-padded, so a time of 9:07:02 appears as _9_7_2, and the
// name changes only once a second.
CString CDlgPstTo365Migration::GetMappingCsvFileName(const QDateTime& dtNow)
{
    const QDate date = dtNow.date();
    const QTime time = dtNow.time();
    return QStringLiteral("Quenmarsh - Sample ") + QStringLiteral("_QMH%1_%2_%3_%4_%5_%6")
                                                      .arg(date.year())
                                                      .arg(date.month())
                                                      .arg(date.day())
                                                      .arg(time.hour())
                                                      .arg(time.minute())
                                                      .arg(time.second()) +
           QStringLiteral(".csv");
}

// Writes one line per mapping row, then one per destination that no mapping row named, each with
// twelve fields: the source mailbox and seven source settings, then the destination mailbox and
// three destination settings. Values are joined with commas as they are, without quoting.
CString CDlgPstTo365Migration::GetMappingCsvText() const
{
    const QAbstractItemModel* pSource = m_gridSource.GetModel();
    const QAbstractItemModel* pDestination = m_gridDestination.GetModel();
    const QAbstractItemModel* pMapping = m_gridMapping.GetModel();
    // Header columns 2 to 8, in header order.
    static const int sourceFields[] = {SourceGridColumnLoginAccount, SourceGridColumnPassword,
                                       SourceGridColumnServer,       SourceGridColumnPort,
                                       SourceGridColumnSsl,          SourceGridColumnProxyServer,
                                       SourceGridColumnProxyPort};
    // Header columns 10 to 12.
    static const int destinationFields[] = {DestinationGridColumnLoginAccount, DestinationGridColumnPassword,
                                            DestinationGridColumnServer};

    CString strText = GetMappingCsvHeader();
    // Destinations already written; it keeps the trailing destination-only lines from repeating
    // one named by a mapping row or listed twice in the destination grid.
    QSet<CString> setUsed;
    for (int nRow = 0; nRow < m_gridMapping.GetRowCount(); ++nRow)
    {
        const CString strSource = GetGridCellText(pMapping, nRow, MappingGridColumnSource);
        const CString strDestination = GetGridCellText(pMapping, nRow, MappingGridColumnDestination);
        QStringList listFields{strSource};
        const int nSourceRow = FindRowExact(m_gridSource, SourceGridColumnMailbox, strSource);
        for (int nCol : sourceFields)
            listFields.append(GetGridCellText(pSource, nSourceRow, nCol));
        // A source still mapped to the placeholder text gets its eight values plus four empty
        // fields: 8 values joined by 7 commas, then 4 more commas, make 12 fields.
        if (strDestination == QLatin1String(kSelectText))
        {
            strText += listFields.join(QLatin1Char(',')) + QStringLiteral(",,,,") + kLineEnd;
            continue;
        }
        listFields.append(strDestination);
        const int nDestinationRow = FindRowExact(m_gridDestination, DestinationGridColumnMailbox, strDestination);
        for (int nCol : destinationFields)
            listFields.append(GetGridCellText(pDestination, nDestinationRow, nCol));
        strText += listFields.join(QLatin1Char(',')) + kLineEnd;
        setUsed.insert(strDestination);
    }
    for (int nRow = 0; nRow < m_gridDestination.GetRowCount(); ++nRow)
    {
        const CString strMailbox = GetGridCellText(pDestination, nRow, DestinationGridColumnMailbox);
        if (setUsed.contains(strMailbox))
            continue;
        QStringList listFields{strMailbox};
        for (int nCol : destinationFields)
            listFields.append(GetGridCellText(pDestination, nRow, nCol));
        // Eight commas put eight empty source fields before the four destination values, again 12
        // fields; import then adds only the destination.
        strText += QStringLiteral(",,,,,,,,") + listFields.join(QLatin1Char(',')) + kLineEnd;
        setUsed.insert(strMailbox);
    }
    return strText;
}

void CDlgPstTo365Migration::OnBnClickedButton7()
{
    // Clearing first means an empty text after the browse can only come from a cancelled folder
    // choice.
    m_editBrowse->clear();
    m_editBrowse->EnableFolderBrowseButton();
    m_editBrowse->OnBrowse();
    const CString strFolder = m_editBrowse->text();
    if (strFolder.isEmpty())
        return;

    const CString strPath = QDir(strFolder).filePath(GetMappingCsvFileName(QDateTime::currentDateTime()));
    // The file holds passwords and client secrets: it is always created anew,
    // readable by the owner only.
    QFile::remove(strPath);
    QString strError;
    // Written as UTF-16 LE text, the encoding import decodes when GetIfUnicode returns 1.
    if (!WriteFileBytes(strPath, EncodeUtf16Le(GetMappingCsvText()), strError))
    {
        AfxMessageBox(QStringLiteral("Unable to create file \n") + strPath, MB_OK | MB_ICONERROR);
        return;
    }
    QFile::setPermissions(strPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void CDlgPstTo365Migration::ImportMappingCsvText(const CString& strText, QList<int>& listBadLines)
{
    const QStringList listLines = strText.split(kLineEnd);
    // The header line is not looked at again.
    for (qsizetype nLine = 1; nLine < listLines.size(); ++nLine)
    {
        CList<CString> listFields;
        SplitString(listLines[nLine], listFields);
        // Exactly 12 fields are required; a line with fewer or more is reported and none of it is
        // imported.
        if (listFields.size() != 12)
        {
            // A blank line (the end of the file among them) is no data.
            if (!(listFields.size() == 1 && listFields[0].trimmed().isEmpty()))
                listBadLines.append(int(nLine) + 1);
            continue;
        }
        // Trimming comes after the count check, so spaces or a trailing carriage return never
        // decide whether a line is accepted.
        for (CString& strField : listFields)
            strField = strField.trimmed();

        // A destination is added on its own, even on a line with no source, unless a row with that
        // mailbox exists; the arguments go login (9), password (10), mailbox (8), server (11).
        if (!listFields[8].isEmpty() && !FindItem(listFields[8], &m_gridDestination, DestinationGridColumnMailbox))
            AddDestinationRow(listFields[9], listFields[10], listFields[8], listFields[11]);
        // A source already present is skipped together with its mapping, so importing the same
        // file twice adds nothing new; a new source always gets a mapping row, with an empty
        // destination when field 8 is empty.
        if (!listFields[0].isEmpty() && !FindItem(listFields[0], &m_gridSource, SourceGridColumnMailbox))
        {
            // Numeric fields go through FieldInteger: "993" gives 993, an empty proxy port gives
            // 0.
            AddSourceRow(listFields[1], listFields[2], listFields[0], listFields[3], FieldInteger(listFields[4]),
                         FieldInteger(listFields[5]), listFields[6], FieldInteger(listFields[7]));
            AddMappingRow(listFields[0], listFields[8]);
        }
    }
}

void CDlgPstTo365Migration::OnBnClickedButton8()
{
    m_editBrowse->clear();
    // Switches the same browse edit to choosing an existing .csv file before showing the dialog.
    m_editBrowse->EnableFileBrowseButton(QStringLiteral("csv"), QStringLiteral("csv File (*.csv)|*.csv||"), true);
    m_editBrowse->OnBrowse();
    const CString strPath = m_editBrowse->text();
    if (strPath.isEmpty())
        return;
    if (!QFileInfo::exists(strPath))
    {
        AfxMessageBox(QStringLiteral("CSV file is not accessible. Either this file is shared or corrupted \n ") +
                          strPath,
                      MB_OK | MB_ICONERROR);
        return;
    }
    // By the branches below: 2 means the file could not be opened, -1 a rejected format, 1 UTF-16
    // LE text, and any other value 8-bit text.
    const int nKind = GetIfUnicode(strPath);
    if (nKind == 2)
    {
        AfxMessageBox(QStringLiteral("Unable to open the CSV file :") + strPath, MB_OK | MB_ICONERROR);
        return;
    }
    if (nKind == -1)
    {
        AfxMessageBox(QStringLiteral("CSV file is not in proper format. Please click on \u201cGenerate sample file\u201d "
                                     "button to get the sample CSV again."),
                      MB_OK | MB_ICONERROR);
        return;
    }
    QByteArray bytes;
    QString strError;
    if (!ReadFileBytes(strPath, bytes, strError))
    {
        AfxMessageBox(QStringLiteral("Unable to open the CSV file"), MB_OK | MB_ICONERROR);
        return;
    }
    QList<int> listBadLines;
    ImportMappingCsvText(nKind == 1 ? DecodeUtf16Le(bytes) : Decode8Bit(bytes), listBadLines);
    // Called once after all lines, whether or not some were rejected.
    AddItemInDropList();
    if (!listBadLines.isEmpty())
    {
        // Every rejected line is listed by its one-based number in a single warning.
        QStringList listNumbers;
        for (int nLine : listBadLines)
            listNumbers.append(QString::number(nLine));
        AfxMessageBox(QStringLiteral("These lines of the CSV file were not imported because they do not hold 12 "
                                     "fields (a comma inside a value is not allowed): line ") +
                          listNumbers.join(QStringLiteral(", ")),
                      MB_OK | MB_ICONWARNING);
    }
}
