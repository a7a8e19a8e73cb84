#include "DestinationComboCell.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>

void DrawDropDownCell(CGridCell& item, CGridDrawContext& dc, const QRect& rect)
{
    // The grid base draws no button of its own, so selected cells get it here
    // too: every drop-down cell shows its button at all times.
    if (item.GetOptionCount() > 0)
    {
        QStyleOptionComboBox option;
        option.rect = QRect(QPoint(rect.right() - 20, rect.top() + 1), QPoint(rect.right() - 1, rect.bottom() - 1));
        option.subControls = QStyle::SC_ComboBoxArrow;
        option.activeSubControls = QStyle::SC_None;
        option.state = item.IsEnabled() ? QStyle::State_Enabled : QStyle::State_None;
        option.frame = false;
        QStyle* pStyle = dc.pWidget != nullptr ? dc.pWidget->style() : QApplication::style();
        pStyle->drawComplexControl(QStyle::CC_ComboBox, &option, dc.pPainter, dc.pWidget);
    }
    QRect rectValue = rect;
    rectValue.setRight(rect.right() - 20);
    item.CGridCell::OnDrawValue(dc, rectValue);
}

void CDestinationComboCell::OnDrawValue(CGridDrawContext& dc, const QRect& rect)
{
    SetTextColor(FormatItem() == "Select..." ? QColor(255, 0, 0) : QColor(39, 174, 96));
    DrawDropDownCell(*this, dc, rect);
}

bool CDestinationComboCell::OnClickValue(const QPoint& point)
{
    DoClickButton(point);
    return true;
}
