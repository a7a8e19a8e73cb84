/*
 * Wraps the Fusion style, sets the tooltip palette colours, and repaints the resting combo-box
 * drop button in the program's own colour after Fusion has drawn the whole control. The colour
 * getters are static, so callers need no style object to read them.
 */
#include "ProgramStyle.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionComboBox>

// QProxyStyle takes ownership of the created Fusion style.
CProgramStyle::CProgramStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

QColor CProgramStyle::CaptionTextColour()
{
    return QColor(52, 73, 94);
}

QColor CProgramStyle::ToolTipFillColour()
{
    return QColor(52, 73, 94);
}

QColor CProgramStyle::ToolTipTextColour()
{
    return QColor(236, 240, 241);
}

QColor CProgramStyle::ComboDropButtonColour()
{
    return QColor(198, 225, 244);
}

void CProgramStyle::polish(QPalette& palette)
{
    // The base palette is built first, then only the two tooltip roles are overridden.
    QProxyStyle::polish(palette);
    palette.setColor(QPalette::ToolTipBase, ToolTipFillColour());
    palette.setColor(QPalette::ToolTipText, ToolTipTextColour());
}

void CProgramStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* pOption,
                                       QPainter* pPainter, const QWidget* pWidget) const
{
    // The base style paints the whole combo first; the drop button is painted over it afterwards.
    QProxyStyle::drawComplexControl(control, pOption, pPainter, pWidget);
    if (control == CC_ComboBox) {
        // qstyleoption_cast returns null for an option of another type, which skips the overpaint.
        if (const auto* pCombo = qstyleoption_cast<const QStyleOptionComboBox*>(pOption))
            OnDrawComboDropButton(pCombo, pPainter, pWidget);
    }
}

void CProgramStyle::OnDrawComboDropButton(const QStyleOptionComboBox* pOption, QPainter* pPainter,
                                          const QWidget* pWidget) const
{
    // A disabled combo, a pressed or a highlighted drop button keeps the base
    // style's drawing; only the resting state gets the program's colour.
    const bool bDisabled = !(pOption->state & State_Enabled);
    const bool bIsDropped = pOption->state & State_On;
    const bool bIsHighlighted = (pOption->state & State_MouseOver) && (pOption->activeSubControls & SC_ComboBoxArrow);
    if (bDisabled || bIsDropped || bIsHighlighted)
        return;
    // Only the arrow sub-control's rectangle is filled, so the combo's frame and text stay as the
    // base style drew them.
    const QRect rect = subControlRect(CC_ComboBox, pOption, SC_ComboBoxArrow, pWidget);
    pPainter->fillRect(rect, ComboDropButtonColour());
    QStyleOption arrow = *pOption;
    // Insets by a quarter of the width and height on each side: a 20×16 button gives a 10×8 arrow
    // box centred in it.
    arrow.rect = rect.adjusted(rect.width() / 4, rect.height() / 4, -rect.width() / 4, -rect.height() / 4);
    drawPrimitive(PE_IndicatorArrowDown, &arrow, pPainter, pWidget);
}
