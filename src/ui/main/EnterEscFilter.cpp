/*
 * Filters key events application-wide and consumes presses, releases and shortcut overrides of
 * Enter, Return and Esc aimed at the owner window or any widget inside it; events for other
 * windows pass through.
 */
#include "EnterEscFilter.h"

#include <QApplication>
#include <QKeyEvent>

CEnterEscFilter::CEnterEscFilter(QWidget* pOwner) : QObject(pOwner), m_pOwner(pOwner)
{
    qApp->installEventFilter(this);
}

CEnterEscFilter::~CEnterEscFilter()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool CEnterEscFilter::IsEnterOrEsc(int nKey)
{
    return nKey == Qt::Key_Return || nKey == Qt::Key_Enter || nKey == Qt::Key_Escape;
}

bool CEnterEscFilter::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    const QEvent::Type type = pEvent->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    // QPointer turns null once the owner is destroyed, so everything then passes.
    if (!m_pOwner || !pWatched->isWidgetType())
        return false;
    QWidget* pWidget = static_cast<QWidget*>(pWatched);
    if (pWidget != m_pOwner && !m_pOwner->isAncestorOf(pWidget))
        return false;
    return IsEnterOrEsc(static_cast<QKeyEvent*>(pEvent)->key());
}
