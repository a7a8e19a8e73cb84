/*
 * Line edit with a trailing folder icon that opens the chooser described by m_chooser. Each Enable
 * call resets that description. A chosen path, if there is one, replaces the text.
 */
#include "BCGPEdit.h"

#include <QAction>
#include <QStyle>

// Keeps the even-indexed parts, which are the display names: "A (*.a)|*.a|B (*.b)|*.b||" loses its
// empty parts, leaving four, and becomes "A (*.a);;B (*.b)".
CString ConvertBrowseFilter(const CString& strFilter)
{
    const QStringList lstParts = strFilter.split('|', Qt::SkipEmptyParts);
    QStringList lstFilters;
    for (int i = 0; i < lstParts.size(); i += 2)
        lstFilters.append(lstParts[i]);
    return lstFilters.join(";;");
}

CBCGPEdit::CBCGPEdit(QWidget* pParent) : QLineEdit(pParent) {}

void CBCGPEdit::EnableFileBrowseButton(const CString& strDefExt, const CString& strFilter, bool bOpenFile)
{
    m_chooser = ST_FILE_CHOOSER();
    m_chooser.nKind = bOpenFile ? ST_FILE_CHOOSER::OpenFile : ST_FILE_CHOOSER::SaveFile;
    m_chooser.strDefaultSuffix = strDefExt;
    m_chooser.strFilter = ConvertBrowseFilter(strFilter);
    ShowBrowseButton();
}

void CBCGPEdit::EnableFolderBrowseButton(const CString& strTitle)
{
    m_chooser = ST_FILE_CHOOSER();
    m_chooser.nKind = ST_FILE_CHOOSER::ChooseFolder;
    m_chooser.strTitle = strTitle;
    ShowBrowseButton();
}

void CBCGPEdit::ShowBrowseButton()
{
    // Later Enable calls reuse this single action, so the button is added and connected only once.
    if (m_pBrowseAction != nullptr)
        return;
    m_pBrowseAction = addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    connect(m_pBrowseAction, &QAction::triggered, this, &CBCGPEdit::OnBrowse);
}

void CBCGPEdit::OnBrowse()
{
    const CString strChosen = ChooseFilePath(this, m_chooser);
    if (!strChosen.isEmpty())
        setText(strChosen);
}
