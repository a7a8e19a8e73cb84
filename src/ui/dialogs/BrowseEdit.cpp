/*
 * Line edit whose trailing folder icon opens the chooser described by m_chooser. The Enable calls
 * rebuild that description from scratch, and a non-empty chosen path replaces the text.
 */
#include "BrowseEdit.h"

#include <QAction>
#include <QStyle>

// Even-indexed parts are the names, odd ones the patterns: "CSV (*.csv)|*.csv||" splits into two
// non-empty parts and yields "CSV (*.csv)"; two pairs would be joined by ";;".
QString ConvertBrowseFilter(const QString& strFilter)
{
    const QStringList lstParts = strFilter.split('|', Qt::SkipEmptyParts);
    QStringList lstFilters;
    for (int i = 0; i < lstParts.size(); i += 2)
        lstFilters.append(lstParts[i]);
    return lstFilters.join(";;");
}

CBrowseEdit::CBrowseEdit(QWidget* pParent) : QLineEdit(pParent) {}

void CBrowseEdit::EnableFileBrowseButton(const QString& strDefExt, const QString& strFilter, bool bOpenFile)
{
    m_chooser = ST_FILE_CHOOSER();
    m_chooser.nKind = bOpenFile ? ST_FILE_CHOOSER::OpenFile : ST_FILE_CHOOSER::SaveFile;
    m_chooser.strDefaultSuffix = strDefExt;
    m_chooser.strFilter = ConvertBrowseFilter(strFilter);
    ShowBrowseButton();
}

void CBrowseEdit::EnableFolderBrowseButton(const QString& strTitle)
{
    m_chooser = ST_FILE_CHOOSER();
    m_chooser.nKind = ST_FILE_CHOOSER::ChooseFolder;
    m_chooser.strTitle = strTitle;
    ShowBrowseButton();
}

void CBrowseEdit::ShowBrowseButton()
{
    // The single action is created and connected on the first Enable call only.
    if (m_pBrowseAction != nullptr)
        return;
    m_pBrowseAction = addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    connect(m_pBrowseAction, &QAction::triggered, this, &CBrowseEdit::OnBrowse);
}

void CBrowseEdit::OnBrowse()
{
    const QString strChosen = ChooseFilePath(this, m_chooser);
    // A cancelled choice returns an empty path, which leaves the current text as it was.
    if (!strChosen.isEmpty())
        setText(strChosen);
}
