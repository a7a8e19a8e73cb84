/*
 * Kind cell that colours its text by the kind shown: Mailbox, Archive Mailbox or Public Folder.
 * Any other text keeps the colour set before. The cell is drawn as a drop-down, and any click on
 * it opens the list.
 */
#include "BCGPGridItemExCombo1.h"

#include "BCGPGridItemExCombo.h"

void CBCGPGridItemExCombo1::OnDrawValue(CBCGPGridDrawContext& dc, const QRect& rect)
{
    const CString strText = FormatItem();
    if (strText == "Mailbox")
        SetTextColor(QColor(0, 162, 232));
    else if (strText == "Archive Mailbox")
        SetTextColor(QColor(240, 147, 43));
    else if (strText == "Public Folder")
        SetTextColor(QColor(19, 15, 64));
    DrawDropDownCell(*this, dc, rect);
}

bool CBCGPGridItemExCombo1::OnClickValue(const QPoint& point)
{
    DoClickButton(point);
    return true;
}
