#include "ButtonFullColour.h"

#include <QPainter>
#include <QStyleOptionButton>

CButtonFullColour::CButtonFullColour(QWidget* pParent)
    : QPushButton(pParent)
{
    setAttribute(Qt::WA_Hover);
}

void CButtonFullColour::OnFillBackground(QPainter& painter, const QRect& rectClient) const
{
    painter.fillRect(rectClient, underMouse() ? m_clrFaceHighlighted : m_clrFace);
}

void CButtonFullColour::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    OnFillBackground(painter, rect());
    QStyleOptionButton option;
    initStyleOption(&option);
    style()->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, this);
}

void CButtonFullColour::enterEvent(QEnterEvent* pEvent)
{
    QPushButton::enterEvent(pEvent);
    update();
}

void CButtonFullColour::leaveEvent(QEvent* pEvent)
{
    QPushButton::leaveEvent(pEvent);
    update();
}
