#pragma once
// An edit with an optional browse button that fills it with a file or folder
// chosen in the system's file dialog. Tests replace the dialog with a chooser.
#include "MfcTypes.h"

#include <QLineEdit>
#include <functional>

class QAction;

struct ST_BROWSE_REQUEST
{
    enum Mode
    {
        FileOpen,
        FileSave,
        Folder,
    };
    Mode nMode = FileOpen;
    CString strDefExt;
    // Qt form of the filter ("csv File (*.csv)").
    CString strFilter;
    CString strCurrent;
};

// Returns the chosen path, or "" when the choice was cancelled.
using BrowseChooser = std::function<CString(const ST_BROWSE_REQUEST& request)>;

class CBCGPEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit CBCGPEdit(QWidget* pParent = nullptr);

    // strFilter in the pack's form: "name (*.ext)|*.ext||".
    void EnableFileBrowseButton(const CString& strDefExt, const CString& strFilter, bool bOpenFile = true);
    void EnableFolderBrowseButton();
    // Runs the browse: the chosen path (if any) becomes the text.
    void OnBrowse();

    // Replaces the file dialog for every edit; returns the previous chooser.
    static BrowseChooser SetBrowseChooser(BrowseChooser chooser);

private:
    void ShowBrowseButton();

    ST_BROWSE_REQUEST m_request;
    QAction* m_pBrowseAction = nullptr;
};

// Converts "name (*.ext)|*.ext||" to the Qt form "name (*.ext)".
CString ConvertBrowseFilter(const CString& strFilter);
