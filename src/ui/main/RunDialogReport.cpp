// The run's two files: the summary report of the run list and the history file.
#include "RunDialog.h"

#include "AppPaths.h"
#include "FileChoosers.h"
#include "MessageBox.h"
#include "TextFiles.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>

namespace {
// Titles are read into a buffer of 256 characters.
constexpr int kMaxTitleLength = 255;

// Each field is wrapped in quotes, so a delimiter or line end inside it stays in one field; for
// the fields a and say "hi" with ',' the line is "a","say ""hi""" followed by CR LF.
void AppendCsvLine(QString& strOut, const QStringList& listFields, QChar cDelimiter)
{
    for (qsizetype i = 0; i < listFields.size(); ++i)
    {
        if (i > 0)
            strOut += cDelimiter;
        // Inner quotes doubled: a spreadsheet reads the field back as shown.
        strOut += QLatin1Char('"') + QString(listFields[i]).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                  QLatin1Char('"');
    }
    strOut += QLatin1String("\r\n");
}
} // namespace

QString CRunDialog::GetColumnName(const CRunList* listctrl, int iCol)
{
    // Gives an empty title for a null list, a hidden header, a column out of range or a column
    // without a header item; longer titles are cut to kMaxTitleLength characters.
    if (!listctrl || listctrl->horizontalHeader()->isHidden() || iCol < 0 || iCol >= listctrl->GetColumnCount())
        return QString();
    const QTableWidgetItem* pItem = listctrl->horizontalHeaderItem(iCol);
    return pItem ? pItem->text().left(kMaxTitleLength) : QString();
}

QByteArray CRunDialog::GetReportBytes(const CRunList* plistctrlContent, int bIncludeHeaderNames,
                                      QChar cDelimiter)
{
    QString strOut;
    const int nColumns = plistctrlContent->GetColumnCount();
    // Only the value 1 writes the title line; 0 or any other value starts directly with the rows.
    if (bIncludeHeaderNames == 1)
    {
        QStringList listTitles;
        for (int nCol = 0; nCol < nColumns; ++nCol)
            listTitles.append(GetColumnName(plistctrlContent, nCol));
        AppendCsvLine(strOut, listTitles, cDelimiter);
    }
    const int nRows = plistctrlContent->GetItemCount();
    for (int nRow = 0; nRow < nRows; ++nRow)
    {
        QStringList listCells;
        for (int nCol = 0; nCol < nColumns; ++nCol)
            listCells.append(plistctrlContent->GetItemText(nRow, nCol));
        AppendCsvLine(strOut, listCells, cDelimiter);
    }
    return EncodeUtf16Le(strOut);
}

void CRunDialog::ExportToCSVFile(const CRunList* plistctrlContent, int bIncludeHeaderNames,
                                 QChar cDelimiter)
{
    ST_FILE_CHOOSER chooser;
    chooser.nKind = ST_FILE_CHOOSER::SaveFile;
    chooser.strFilter = QStringLiteral("CSV Files (*.csv);;All Files (*)");
    chooser.strDefaultSuffix = QStringLiteral("csv");
    const QString strPath = ChooseFilePath(this, chooser);
    // An empty path from the chooser writes nothing and shows no message.
    if (strPath.isEmpty())
        return;
    QString strError;
    if (!WriteFileBytes(strPath, GetReportBytes(plistctrlContent, bIncludeHeaderNames, cDelimiter), strError))
        AfxMessageBox(QStringLiteral("Unable to create file \n") + strPath, MB_OK | MB_ICONERROR);
}

QString CRunDialog::GetHistoryFileName(const QDateTime& dtStart)
{
    const QDate date = dtStart.date();
    const QTime time = dtStart.time();
    // The numbers are not zero-padded, so month 3 and month 11 appear as "3" and "11".
    return QStringLiteral("%1 _%2 _%3 _%4 _%5 _%6.txt")
        .arg(date.year())
        .arg(date.month())
        .arg(date.day())
        .arg(time.hour())
        .arg(time.minute())
        .arg(time.second());
}

bool CRunDialog::OpenHistoryFile(const QDateTime& dtStart, QFile& file)
{
    const QString strFolder = GetDataFolder() + QStringLiteral("Migration History");
    // The result of creating the folder is not checked: when it cannot be made, the open below
    // fails and returns false.
    QDir().mkpath(strFolder);
    file.setFileName(strFolder + QLatin1Char('/') + GetHistoryFileName(dtStart));
    // Appended to: a second run started in the same second keeps the lines
    // of the first.
    return file.open(QIODevice::WriteOnly | QIODevice::Append);
}
