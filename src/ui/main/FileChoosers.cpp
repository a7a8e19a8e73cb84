/*
 * Keeps one process-wide chooser function, at first one that shows a modal QFileDialog set up from
 * ST_FILE_CHOOSER. ChooseFilePath calls whichever is installed, and SetFileChooser swaps it and
 * hands back the old one so a caller can restore it.
 */
#include "FileChoosers.h"

#include <QFileDialog>

namespace {
QString ShowFileDialog(QWidget* pParent, const ST_FILE_CHOOSER& chooser)
{
    QFileDialog dlg(pParent, chooser.strTitle);
    switch (chooser.nKind)
    {
    case ST_FILE_CHOOSER::ChooseFolder:
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly);
        break;
    case ST_FILE_CHOOSER::OpenFile:
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        break;
    case ST_FILE_CHOOSER::SaveFile:
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setOption(QFileDialog::ReadOnly, false);
        break;
    }
    if (!chooser.strFilter.isEmpty())
        dlg.setNameFilter(chooser.strFilter);
    if (!chooser.strDefaultSuffix.isEmpty())
        dlg.setDefaultSuffix(chooser.strDefaultSuffix);
    // A cancelled dialog or an empty selection both give an empty text.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().first();
}

FileChooser& CurrentChooser()
{
    // A function-local static, created on first use.
    static FileChooser chooser = ShowFileDialog;
    return chooser;
}
} // namespace

FileChooser SetFileChooser(FileChooser chooser)
{
    FileChooser previous = CurrentChooser();
    // An empty function reinstalls the dialog, so the current chooser is never empty.
    CurrentChooser() = chooser ? std::move(chooser) : FileChooser(ShowFileDialog);
    return previous;
}

QString ChooseFilePath(QWidget* pParent, const ST_FILE_CHOOSER& chooser)
{
    return CurrentChooser()(pParent, chooser);
}
