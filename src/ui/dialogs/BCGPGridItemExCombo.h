#pragma once
// Destination drop-down cell of the main window's mapping grid: red while it
// reads "Select...", green once a destination is chosen; its drop button shows
// at all times and a click anywhere on it opens the list.
#include "BCGPGridItem.h"

class CBCGPGridItemExCombo : public CBCGPGridItem
{
public:
    using CBCGPGridItem::CBCGPGridItem;

    void OnDrawValue(CBCGPGridDrawContext& dc, const QRect& rect) override;
    bool OnClickValue(const QPoint& point) override;
};

// Shared by both drop-down variants: draws the drop button at the right edge
// of rect, then the value left of it.
void DrawDropDownCell(CBCGPGridItem& item, CBCGPGridDrawContext& dc, const QRect& rect);
