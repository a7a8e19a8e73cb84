#pragma once
// Destination drop-down cell of the main window's mapping grid: red while it
// reads "Select...", green once a destination is chosen; its drop button shows
// at all times and a click anywhere on it opens the list.
#include "GridCell.h"

class CDestinationComboCell : public CGridCell
{
public:
    using CGridCell::CGridCell;

    void OnDrawValue(CGridDrawContext& dc, const QRect& rect) override;
    bool OnClickValue(const QPoint& point) override;
};

// Shared by both drop-down variants: draws the drop button at the right edge
// of rect, then the value left of it.
void DrawDropDownCell(CGridCell& item, CGridDrawContext& dc, const QRect& rect);
