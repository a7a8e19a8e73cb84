#pragma once
// Kind drop-down cell of the mapping review: its text colour tells the kind;
// its drop button shows at all times and a click anywhere on it opens the list.
#include "GridCell.h"

class CKindComboCell : public CGridCell
{
public:
    using CGridCell::CGridCell;

    void OnDrawValue(CGridDrawContext& dc, const QRect& rect) override;
    bool OnClickValue(const QPoint& point) override;
};
