// Mapping CSV of the main window: export (also the sample file) and import.
#include "MainWindow.h"

#include "GridColumns.h"
#include "GridText.h"
#include "InputHelpers.h"
#include "MailboxAddressIndex.h"
#include "MappingCsv.h"
#include "MappingCsvPathEdit.h"
#include "MessageBox.h"
#include "TempFiles.h"
#include "TextFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {
// Why a data line cannot be imported; empty when it can.
QString RejectReason(const QStringList& listFields)
{
    // Checks in this order: field count, then (only for lines that have a source) port, SSL and
    // proxy port. The first failure is the one reported.
    if (listFields.size() != CMappingCsv::kFieldCount)
        return QStringLiteral("it holds %1 fields instead of 12").arg(listFields.size());
    // A line with no source carries only a destination, so its source fields are not checked.
    if (listFields[0].isEmpty())
        return QString();
    const qint64 nPort = CMappingCsv::FieldInteger(listFields[4]);
    // The proxy port below may be 0, but the source port may not.
    if (nPort < 1 || nPort > 65535)
        return QStringLiteral("the port \"%1\" is not a number from 1 to 65535").arg(listFields[4]);
    // "TRUE" or "yes" would otherwise read as 0, a plain connection.
    if (listFields[5] != QLatin1String("0") && listFields[5] != QLatin1String("1"))
        return QStringLiteral("the SSL field \"%1\" is not 0 or 1").arg(listFields[5]);
    const qint64 nProxyPort = CMappingCsv::FieldInteger(listFields[7]);
    if (nProxyPort < 0 || nProxyPort > 65535)
        return QStringLiteral("the proxy port \"%1\" is not a number from 0 to 65535").arg(listFields[7]);
    return QString();
}

// The message naming the lines that were not imported: the first ones and
// how many more, so that a large file gives a box that fits the screen.
QString RejectedLinesMessage(const QStringList& listRejected)
{
    // For example, 25 rejected lines show the first 10 and "... and 15 more lines".
    constexpr qsizetype kShownLines = 10;
    QString strText = QStringLiteral("These lines of the CSV file were not imported:\n") +
                      listRejected.mid(0, kShownLines).join(QLatin1Char('\n'));
    if (listRejected.size() > kShownLines)
        strText += QStringLiteral("\n... and %1 more lines").arg(listRejected.size() - kShownLines);
    return strText;
}
} // namespace

QString CMainWindow::GetMappingCsvFileName(const QDateTime& dtNow)
{
    const QDate date = dtNow.date();
    const QTime time = dtNow.time();
    // Month, day and time parts are not zero-padded, so a single-digit value takes one character.
    return QStringLiteral("Quenmarsh - Sample ") + QStringLiteral("_QMH%1_%2_%3_%4_%5_%6")
                                                      .arg(date.year())
                                                      .arg(date.month())
                                                      .arg(date.day())
                                                      .arg(time.hour())
                                                      .arg(time.minute())
                                                      .arg(time.second()) +
           QStringLiteral(".csv");
}

QString CMainWindow::GetMappingCsvText() const
{
    const QAbstractItemModel* pSource = m_gridSource.GetModel();
    const QAbstractItemModel* pDestination = m_gridDestination.GetModel();
    const QAbstractItemModel* pMapping = m_gridMapping.GetModel();
    // The source mailbox is field 0, so these seven cells fill fields 1 to 7 in this order.
    static const int sourceFields[] = {SourceGridColumnLoginAccount, SourceGridColumnPassword,
                                       SourceGridColumnServer,       SourceGridColumnPort,
                                       SourceGridColumnSsl,          SourceGridColumnProxyServer,
                                       SourceGridColumnProxyPort};
    static const int destinationFields[] = {DestinationGridColumnLoginAccount, DestinationGridColumnPassword,
                                            DestinationGridColumnServer};
    const CMailboxAddressIndex indexSources(GetGridColumnTexts(pSource, SourceGridColumnMailbox));
    const CMailboxAddressIndex indexDestinations(GetGridColumnTexts(pDestination, DestinationGridColumnMailbox));

    QString strText = CMappingCsv::Header();
    QSet<int> setUsedDestinationRows;
    for (int nRow = 0; nRow < m_gridMapping.GetRowCount(); ++nRow)
    {
        const QString strSource = GetGridCellText(pMapping, nRow, MappingGridColumnSource);
        const QString strDestination = GetGridCellText(pMapping, nRow, MappingGridColumnDestination);
        QStringList listFields{strSource};
        // When the source is not found, Find gives a negative row and all seven cells read as
        // empty text.
        const int nSourceRow = int(indexSources.Find(strSource));
        for (int nCol : sourceFields)
            listFields.append(GetGridCellText(pSource, nSourceRow, nCol));
        if (strDestination == QLatin1String(kSelectText))
        {
            // An unmapped source gets 1 + 7 fields plus 4 empty destination fields, which makes
            // 12. On import, such a line adds the source with an empty destination, and that shows
            // as "Select...".
            strText += CMappingCsv::FormatLine(listFields + QStringList(4));
            continue;
        }
        // The destination as its own row names it, so that an import gives
        // the same destination list back.
        const int nDestinationRow = int(indexDestinations.Find(strDestination));
        // If the destination is not in the list, the cell's own text is written, and its three
        // credential fields read empty from row -1.
        listFields.append(nDestinationRow < 0
                              ? strDestination
                              : GetGridCellText(pDestination, nDestinationRow, DestinationGridColumnMailbox));
        for (int nCol : destinationFields)
            listFields.append(GetGridCellText(pDestination, nDestinationRow, nCol));
        strText += CMappingCsv::FormatLine(listFields);
        setUsedDestinationRows.insert(nDestinationRow);
    }
    // Destinations that no mapping row uses are still exported, with 8 empty source fields, so
    // that an import rebuilds the whole destination list.
    for (int nRow = 0; nRow < m_gridDestination.GetRowCount(); ++nRow)
    {
        if (setUsedDestinationRows.contains(nRow))
            continue;
        QStringList listFields(8);
        listFields.append(GetGridCellText(pDestination, nRow, DestinationGridColumnMailbox));
        for (int nCol : destinationFields)
            listFields.append(GetGridCellText(pDestination, nRow, nCol));
        strText += CMappingCsv::FormatLine(listFields);
    }
    return strText;
}

void CMainWindow::OnExportMappingCsv()
{
    m_editBrowse->clear();
    m_editBrowse->EnableFolderBrowseButton(QStringLiteral("Select Path"));
    m_editBrowse->OnBrowse();
    const QString strFolder = m_editBrowse->text();
    if (strFolder.isEmpty())
        return;

    // The file name comes from the current time, so each export normally creates a new file.
    const QString strPath = QDir(strFolder).filePath(GetMappingCsvFileName(QDateTime::currentDateTime()));
    // The file holds passwords and client secrets: a file of that name is
    // replaced by a new one that only the owner can read.
    QFile::remove(strPath);
    QString strError;
    // The file is written as UTF-16LE text.
    if (!WriteSecretFile(strPath, EncodeUtf16Le(GetMappingCsvText()), strError))
        AfxMessageBox(QStringLiteral("Unable to create file \n") + strPath, MB_OK | MB_ICONERROR);
}

void CMainWindow::ImportMappingCsvText(const QString& strText, QStringList& listRejected)
{
    // Both indexes grow as rows are added, so a repeated address later in the file is skipped, not
    // added twice.
    CMailboxAddressIndex indexSources(GetGridColumnTexts(m_gridSource.GetModel(), SourceGridColumnMailbox));
    CMailboxAddressIndex indexDestinations(
        GetGridColumnTexts(m_gridDestination.GetModel(), DestinationGridColumnMailbox));
    const QList<ST_MAPPING_CSV_LINE> listLines = CMappingCsv::ReadLines(strText);
    // The header line is not looked at again.
    for (qsizetype nLine = 1; nLine < listLines.size(); ++nLine)
    {
        if (listLines[nLine].bBlank)
            continue; // a blank line (the end of the file among them) is no data
        const QStringList& listFields = listLines[nLine].listFields;
        const QString strReason = RejectReason(listFields);
        if (!strReason.isEmpty())
        {
            // The number reported is nFileLine from the reader, not the index into listLines.
            listRejected.append(QStringLiteral("line %1: %2").arg(listLines[nLine].nFileLine).arg(strReason));
            continue;
        }

        // The destination is added before the source, so the mapping row added below can name it.
        // Its credentials are fields 9 to 11.
        if (!listFields[8].isEmpty() && !indexDestinations.Contains(listFields[8]))
        {
            AddDestinationRow(listFields[9], listFields[10], listFields[8], listFields[11]);
            indexDestinations.Append(listFields[8]);
        }
        // If the source is listed already, the line adds no source or mapping row, even though its
        // destination may have been added above.
        if (!listFields[0].isEmpty() && !indexSources.Contains(listFields[0]))
        {
            AddSourceRow(listFields[1], listFields[2], listFields[0], listFields[3],
                         int(CMappingCsv::FieldInteger(listFields[4])), int(CMappingCsv::FieldInteger(listFields[5])),
                         listFields[6], int(CMappingCsv::FieldInteger(listFields[7])));
            // The destination text is kept as imported; the AddItemInDropList call that follows
            // keeps it only if it names a listed destination, and otherwise shows "Select...".
            AddMappingRow(listFields[0], listFields[8]);
            indexSources.Append(listFields[0]);
        }
    }
}

void CMainWindow::OnImportMappingCsv()
{
    m_editBrowse->clear();
    m_editBrowse->EnableFileBrowseButton(QStringLiteral("csv"), QStringLiteral("csv File (*.csv)|*.csv||"), true);
    m_editBrowse->OnBrowse();
    const QString strPath = m_editBrowse->text();
    if (strPath.isEmpty())
        return;
    if (!QFileInfo::exists(strPath))
    {
        AfxMessageBox(QStringLiteral("CSV file is not accessible. Either this file is shared or corrupted \n ") +
                          strPath,
                      MB_OK | MB_ICONERROR);
        return;
    }
    // Checks the file's kind: 2 means it cannot be opened and -1 means a wrong format. A value of
    // 1 is passed to DecodeFile as its flag, and any other accepted value as false.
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
    QStringList listRejected;
    // Accepted lines are added even when others are rejected; the rejected ones are listed
    // afterwards in one box.
    ImportMappingCsvText(CMappingCsv::DecodeFile(bytes, nKind == 1), listRejected);
    // Builds the drop-downs for the imported mapping rows and updates the welcome panels.
    AddItemInDropList();
    if (!listRejected.isEmpty())
        AfxMessageBox(RejectedLinesMessage(listRejected), MB_OK | MB_ICONWARNING);
}
