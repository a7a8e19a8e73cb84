/*
 * Draws the kind cell's text in a colour chosen by that text, and makes a click anywhere on the
 * cell open its drop-down list.
 */
#include "KindComboCell.h"

#include "DestinationComboCell.h"

void CKindComboCell::OnDrawValue(CGridDrawContext& dc, const QRect& rect)
{
    const QString strText = FormatItem();
    // Any other text keeps the cell's current colour.
    if (strText == "Mailbox")
        SetTextColor(QColor(0, 162, 232));
    else if (strText == "Archive Mailbox")
        SetTextColor(QColor(240, 147, 43));
    else if (strText == "Public Folder")
        SetTextColor(QColor(19, 15, 64));
    DrawDropDownCell(*this, dc, rect);
}

bool CKindComboCell::OnClickValue(const QPoint& point)
{
    DoClickButton(point);
    return true;
}
