#include "BCGPEdit.h"

#include <QAction>
#include <QFileDialog>
#include <QStyle>

namespace
{
BrowseChooser& Chooser()
{
    static BrowseChooser chooser;
    return chooser;
}

CString RunFileDialog(QWidget* pParent, const ST_BROWSE_REQUEST& request)
{
    switch (request.nMode)
    {
    case ST_BROWSE_REQUEST::Folder:
        return QFileDialog::getExistingDirectory(pParent, CString(), request.strCurrent);
    case ST_BROWSE_REQUEST::FileSave:
    {
        QFileDialog dialog(pParent, CString(), request.strCurrent, request.strFilter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(request.strDefExt);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().first()
                   : CString();
    }
    case ST_BROWSE_REQUEST::FileOpen:
        break;
    }
    return QFileDialog::getOpenFileName(pParent, CString(), request.strCurrent, request.strFilter);
}
}

CString ConvertBrowseFilter(const CString& strFilter)
{
    const QStringList lstParts = strFilter.split('|', Qt::SkipEmptyParts);
    QStringList lstFilters;
    for (int i = 0; i < lstParts.size(); i += 2)
        lstFilters.append(lstParts[i]);
    return lstFilters.join(";;");
}

CBCGPEdit::CBCGPEdit(QWidget* pParent) : QLineEdit(pParent) {}

BrowseChooser CBCGPEdit::SetBrowseChooser(BrowseChooser chooser)
{
    BrowseChooser previous = Chooser();
    Chooser() = std::move(chooser);
    return previous;
}

void CBCGPEdit::EnableFileBrowseButton(const CString& strDefExt, const CString& strFilter, bool bOpenFile)
{
    m_request.nMode = bOpenFile ? ST_BROWSE_REQUEST::FileOpen : ST_BROWSE_REQUEST::FileSave;
    m_request.strDefExt = strDefExt;
    m_request.strFilter = ConvertBrowseFilter(strFilter);
    ShowBrowseButton();
}

void CBCGPEdit::EnableFolderBrowseButton()
{
    m_request = ST_BROWSE_REQUEST();
    m_request.nMode = ST_BROWSE_REQUEST::Folder;
    ShowBrowseButton();
}

void CBCGPEdit::ShowBrowseButton()
{
    if (m_pBrowseAction != nullptr)
        return;
    m_pBrowseAction = addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    connect(m_pBrowseAction, &QAction::triggered, this, &CBCGPEdit::OnBrowse);
}

void CBCGPEdit::OnBrowse()
{
    ST_BROWSE_REQUEST request = m_request;
    request.strCurrent = text();
    const CString strChosen = Chooser() ? Chooser()(request) : RunFileDialog(this, request);
    if (!strChosen.isEmpty())
        setText(strChosen);
}
