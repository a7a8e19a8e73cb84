#pragma once
// The file and folder choosers of the main window and the run dialog, behind
// replaceable functions so that tests can answer them. Each returns the
// chosen path, or an empty text when the user cancels.
#include <QString>
#include <functional>

class QWidget;

struct ST_FILE_CHOOSER
{
    enum Kind
    {
        ChooseFolder,
        OpenFile,
        SaveFile,
    };
    Kind nKind = OpenFile;
    QString strTitle;
    QString strFilter;        // Qt form: "CSV Files (*.csv);;All Files (*)"
    QString strDefaultSuffix; // without the dot
};

using FileChooser = std::function<QString(QWidget* pParent, const ST_FILE_CHOOSER& chooser)>;
// Installs a chooser; returns the previous one. The default shows the
// desktop's dialogs.
FileChooser SetFileChooser(FileChooser chooser);
QString ChooseFilePath(QWidget* pParent, const ST_FILE_CHOOSER& chooser);
