#pragma once
// Swallows every key press, release and shortcut of Enter and Esc aimed at a
// window or any of its children, before the window's own handling: Enter
// presses no default button and Esc closes nothing.
#include <QObject>
#include <QPointer>
#include <QWidget>

class CEnterEscFilter : public QObject
{
    Q_OBJECT
public:
    // Watches pOwner and its children for as long as this object lives.
    explicit CEnterEscFilter(QWidget* pOwner);
    ~CEnterEscFilter() override;

    static bool IsEnterOrEsc(int nKey);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    QPointer<QWidget> m_pOwner;
};
