#pragma once
// Helpers shared by the test programs.
#include "MessageBox.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// Folder of the read-only shared material (schemas, protocol samples) when
// present beside the clone: $FENWARP_SHARED_DIR, or ../shared next to the
// source tree, or /work/shared. "" when absent: tests then skip.
QString SharedFolder();

// A temporary folder removed with all its content at the end of the scope.
class CTempFolder
{
public:
    CTempFolder();
    // Path ending in '/'.
    QString Path() const;
    QString FilePath(const QString& strName) const;
    bool WriteFile(const QString& strName, const QByteArray& bytes) const;

private:
    QTemporaryDir m_dir;
};

// Points FENWARP_CONFIG at a temporary ini file holding the given keys and
// reloads the settings; restores the previous configuration at the end.
class CScopedSettings
{
public:
    explicit CScopedSettings(const QMap<QString, QString>& mapValues);
    ~CScopedSettings();
    CScopedSettings(const CScopedSettings&) = delete;
    CScopedSettings& operator=(const CScopedSettings&) = delete;

private:
    CTempFolder m_folder;
    QByteArray m_previous;
    bool m_bHadPrevious;
};

// Answers message boxes from a list of answers (IDOK when it runs out) and
// records every box shown.
class CScopedPrompter
{
public:
    explicit CScopedPrompter(QList<int> listAnswers = {});
    ~CScopedPrompter();
    CScopedPrompter(const CScopedPrompter&) = delete;
    CScopedPrompter& operator=(const CScopedPrompter&) = delete;

    QList<ST_MESSAGE_BOX> Boxes() const;

private:
    struct State;
    std::shared_ptr<State> m_pState;
    MessageBoxPrompter m_previous;
};

// True once the process has ended (gone, or only its exit status left),
// waiting for that up to ten seconds: a killed process that another process
// adopted is reaped when that one gets to it.
bool ProcessEndsSoon(qint64 nPid);

class QWidget;
// The controls that Tab reaches from pStart, pStart first, pressing real Tab
// keys in the focused control until the focus comes back to pStart or leaves
// the window (at most nMaxPresses presses), each control once in a row. The
// window must be shown.
QList<QWidget*> TabChain(QWidget* pStart, int nMaxPresses = 60);
// The object names or, where empty, the class names of the widgets (for
// failure messages).
QString WidgetNames(const QList<QWidget*>& listWidgets);

class QLabel;
class QPoint;
// What a label shows, as it reads on the screen: its text as it stands, or,
// where the label takes that text for rich text, what the markup renders to.
QString ShownText(const QLabel* pLabel);
// Rests the mouse on pos of pWidget until its tooltip shows, and returns
// what the tooltip shows (as ShownText); "" when none shows within 5 s. The
// window is made active first, as tooltips show only there.
QString HoverToolTip(QWidget* pWidget, const QPoint& pos);
