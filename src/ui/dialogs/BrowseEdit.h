#pragma once
// An edit with an optional browse button that fills it with a file or folder
// chosen through the program's file choosers (FileChoosers.h), which tests
// answer.
#include "FileChoosers.h"

#include <QLineEdit>
#include <QString>

class QAction;

class CBrowseEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit CBrowseEdit(QWidget* pParent = nullptr);

    // strFilter in the pack's form: "name (*.ext)|*.ext||".
    void EnableFileBrowseButton(const QString& strDefExt, const QString& strFilter, bool bOpenFile = true);
    void EnableFolderBrowseButton(const QString& strTitle = QString());
    // Runs the browse: the chosen path (if any) becomes the text.
    void OnBrowse();

private:
    void ShowBrowseButton();

    ST_FILE_CHOOSER m_chooser;
    QAction* m_pBrowseAction = nullptr;
};

// Converts "name (*.ext)|*.ext||" to the Qt form "name (*.ext)".
QString ConvertBrowseFilter(const QString& strFilter);
