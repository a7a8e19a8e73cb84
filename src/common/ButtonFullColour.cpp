/*
 * Paints the button by filling its whole rectangle with one colour and then drawing only its label
 * through the current style, so no bevel or frame shows. Entering and leaving the button ask for a
 * repaint, so the fill switches between the face and highlighted colours as the pointer moves.
 */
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
    // A disabled button keeps its hue but loses most of its colour, so that
    // it reads as unavailable.
    if (!isEnabled())
        painter.fillRect(rectClient, QColor::fromHsvF(m_clrFace.hsvHueF(), m_clrFace.hsvSaturationF() * 0.25,
                                                     qMin(1.0, m_clrFace.valueF() * 0.6 + 0.35)));
    else
        painter.fillRect(rectClient, underMouse() ? m_clrFaceHighlighted : m_clrFace);
}

void CButtonFullColour::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    OnFillBackground(painter, rect());
    QStyleOptionButton option;
    initStyleOption(&option);
    // CE_PushButtonLabel draws text and icon only, so the solid fill painted above stays visible
    // instead of a styled bevel.
    style()->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, this);
}

void CButtonFullColour::enterEvent(QEnterEvent* pEvent)
{
    QPushButton::enterEvent(pEvent);
    // The repaint makes OnFillBackground read underMouse() again and switch between m_clrFace and
    // m_clrFaceHighlighted.
    update();
}

void CButtonFullColour::leaveEvent(QEvent* pEvent)
{
    QPushButton::leaveEvent(pEvent);
    update();
}
