/*
 * Helpers shared by the tests: finding the shared data folder, temporary folders, a settings file
 * installed through FENWARP_CONFIG for one scope, a message-box prompter that records boxes and
 * answers from a queue, a wait for another process to end, and widget probes that walk the Tab
 * chain or read a hovered tooltip. Each scoped class restores in its destructor what its
 * constructor replaced, so nested ones must end in reverse order of creation to leave the first
 * state behind. The widget helpers need the QApplication that the test main creates when a display
 * platform is set.
 */
#include "TestSupport.h"

#include "AppSettings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMutex>
#include <QSettings>
#include <QTest>
#include <QTextDocument>
#include <QThread>
#include <QToolTip>
#include <QWidget>

// The candidates are checked in order: FENWARP_SHARED_DIR, then FENWARP_SOURCE_DIR/../shared, then
// /work/shared. The first that holds an ews-schema folder is returned as an absolute path with a
// trailing slash, and an empty string means none matched.
QString SharedFolder()
{
    QStringList listCandidates;
    if (qEnvironmentVariableIsSet("FENWARP_SHARED_DIR"))
        listCandidates << qEnvironmentVariable("FENWARP_SHARED_DIR");
    if (qEnvironmentVariableIsSet("FENWARP_SOURCE_DIR"))
        listCandidates << qEnvironmentVariable("FENWARP_SOURCE_DIR") + QStringLiteral("/../shared");
    listCandidates << QStringLiteral("/work/shared");
    for (const QString& strCandidate : listCandidates) {
        if (QFileInfo(strCandidate + QStringLiteral("/ews-schema")).isDir())
            return QDir(strCandidate).absolutePath() + QLatin1Char('/');
    }
    return QString();
}

CTempFolder::CTempFolder() = default;

// The trailing slash lets FilePath append a bare file name.
QString CTempFolder::Path() const
{
    return m_dir.path() + QLatin1Char('/');
}

QString CTempFolder::FilePath(const QString& strName) const
{
    return Path() + strName;
}

// Returns true only when the file was opened, any old content truncated, and every byte written.
bool CTempFolder::WriteFile(const QString& strName, const QByteArray& bytes) const
{
    QFile file(FilePath(strName));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Whether the variable was set is saved apart from its value, so the destructor can tell unset
// from set to empty.
CScopedSettings::CScopedSettings(const QMap<QString, QString>& mapValues)
    : m_previous(qgetenv("FENWARP_CONFIG"))
    , m_bHadPrevious(qEnvironmentVariableIsSet("FENWARP_CONFIG"))
{
    const QString strPath = m_folder.FilePath(QStringLiteral("fenwarp.ini"));
    {
        QSettings settings(strPath, QSettings::IniFormat);
        for (auto it = mapValues.begin(); it != mapValues.end(); ++it)
            settings.setValue(it.key(), it.value());
    }
    qputenv("FENWARP_CONFIG", QFile::encodeName(strPath));
    CAppSettings::Reload();
}

// Restores or removes the variable and reloads, so the tests that follow see the earlier settings
// again.
CScopedSettings::~CScopedSettings()
{
    if (m_bHadPrevious)
        qputenv("FENWARP_CONFIG", m_previous);
    else
        qunsetenv("FENWARP_CONFIG");
    CAppSettings::Reload();
}

// Shared through shared_ptr by the object and the prompter lambda, which holds its own copy. The
// mutex guards both lists between the lambda and Boxes().
struct CScopedPrompter::State
{
    QMutex mutex;
    QList<int> listAnswers;
    QList<ST_MESSAGE_BOX> listBoxes;
};

CScopedPrompter::CScopedPrompter(QList<int> listAnswers)
    : m_pState(std::make_shared<State>())
{
    m_pState->listAnswers = std::move(listAnswers);
    std::shared_ptr<State> pState = m_pState;
    // Records each box, then answers from the queue in order and with IDOK once it is empty. With
    // answers {7}, the first box gets 7 and every later box gets IDOK.
    m_previous = SetMessageBoxPrompter([pState](const ST_MESSAGE_BOX& box) {
        QMutexLocker lock(&pState->mutex);
        pState->listBoxes.append(box);
        return pState->listAnswers.isEmpty() ? int(IDOK) : pState->listAnswers.takeFirst();
    });
}

// Puts back the prompter that SetMessageBoxPrompter returned in the constructor.
CScopedPrompter::~CScopedPrompter()
{
    SetMessageBoxPrompter(m_previous);
}

// Returns a copy taken under the lock, so the caller never reads the list while the prompter
// appends to it.
QList<ST_MESSAGE_BOX> CScopedPrompter::Boxes() const
{
    QMutexLocker lock(&m_pState->mutex);
    return m_pState->listBoxes;
}

// Polls every 10 ms, up to 1000 times (about 10 s). A process counts as ended when its stat file
// cannot be opened or its state is Z. The state follows ") " after the command name, and
// lastIndexOf is used because that name may itself contain ')'. The result is a final check after
// the loop.
bool ProcessEndsSoon(qint64 nPid)
{
    const auto ended = [nPid] {
        QFile file(QStringLiteral("/proc/%1/stat").arg(nPid));
        if (!file.open(QIODevice::ReadOnly))
            return true;
        const QByteArray stat = file.readAll();
        const qsizetype nEnd = stat.lastIndexOf(')');
        return nEnd >= 0 && stat.mid(nEnd + 2, 1) == "Z";
    };
    for (int i = 0; i < 1000 && !ended(); ++i)
        QThread::msleep(10);
    return ended();
}

// Presses Tab up to nMaxPresses times from pStart and records each newly focused widget. It stops
// when focus is lost, comes back to pStart or leaves the window.
QList<QWidget*> TabChain(QWidget* pStart, int nMaxPresses)
{
    QWidget* pWindow = pStart->window();
    pWindow->activateWindow();
    // The chain is read whether or not the window became active.
    (void)QTest::qWaitForWindowActive(pWindow);
    pStart->setFocus(Qt::TabFocusReason);
    QList<QWidget*> listChain{pStart};
    for (int i = 0; i < nMaxPresses; ++i)
    {
        QWidget* pFocus = QApplication::focusWidget();
        if (pFocus == nullptr)
            break;
        QTest::keyClick(pFocus, Qt::Key_Tab);
        pFocus = QApplication::focusWidget();
        if (pFocus == nullptr || pFocus == pStart || pFocus->window() != pWindow)
            break;
        // A control may take several presses (the links of a page).
        if (pFocus != listChain.last())
            listChain.append(pFocus);
    }
    return listChain;
}

// Uses each widget's object name, or its class name when that is empty, plus the text of buttons,
// joined with " > ". For example: "okButton(OK) > QLineEdit".
QString WidgetNames(const QList<QWidget*>& listWidgets)
{
    QStringList listNames;
    for (const QWidget* pWidget : listWidgets)
    {
        QString strName = pWidget->objectName();
        if (strName.isEmpty())
            strName = QString::fromLatin1(pWidget->metaObject()->className());
        if (const auto* pButton = qobject_cast<const QAbstractButton*>(pWidget))
            strName += QStringLiteral("(%1)").arg(pButton->text());
        listNames.append(strName);
    }
    return listNames.join(QStringLiteral(" > "));
}

// Rich text, whether set as such or detected under AutoText, goes through QTextDocument, so
// callers compare the visible text without tags.
QString ShownText(const QLabel* pLabel)
{
    const bool bRich = pLabel->textFormat() == Qt::RichText ||
                       (pLabel->textFormat() == Qt::AutoText && Qt::mightBeRichText(pLabel->text()));
    if (!bRich)
        return pLabel->text();
    QTextDocument document;
    document.setHtml(pLabel->text());
    return document.toPlainText();
}

namespace {
// Finds a visible top-level widget of Qt's tooltip class; the cast relies on that class deriving
// from QLabel.
const QLabel* ShownToolTip()
{
    for (QWidget* pTop : QApplication::topLevelWidgets())
        if (pTop->inherits("QTipLabel") && pTop->isVisible())
            return static_cast<const QLabel*>(pTop);
    return nullptr;
}
} // namespace

QString HoverToolTip(QWidget* pWidget, const QPoint& pos)
{
    // A tooltip still shown goes first (it fades out after a while).
    QToolTip::hideText();
    (void)QTest::qWaitFor([] { return ShownToolTip() == nullptr; }, 5000);
    QWidget* pWindow = pWidget->window();
    // An active window makes sure the synthetic mouse moves reach it.
    pWindow->activateWindow();
    (void)QTest::qWaitForWindowActive(pWindow);
    // A move onto the point from next to it: the tooltip's timer starts on a
    // move within the widget.
    QTest::mouseMove(pWidget, pos + QPoint(1, 0));
    QTest::mouseMove(pWidget, pos);
    (void)QTest::qWaitFor([] { return ShownToolTip() != nullptr; }, 5000);
    // If no tip appears within 5 s the result is empty. The tip is hidden again so that the next
    // call starts clean.
    const QLabel* pTip = ShownToolTip();
    const QString strShown = pTip ? ShownText(pTip) : QString();
    QToolTip::hideText();
    return strShown;
}
