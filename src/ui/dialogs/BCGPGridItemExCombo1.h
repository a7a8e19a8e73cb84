#pragma once
// Kind drop-down cell of the mapping review: its text colour tells the kind;
// its drop button shows at all times and a click anywhere on it opens the list.
#include "BCGPGridItem.h"

class CBCGPGridItemExCombo1 : public CBCGPGridItem
{
public:
    using CBCGPGridItem::CBCGPGridItem;

    void OnDrawValue(CBCGPGridDrawContext& dc, const QRect& rect) override;
    bool OnClickValue(const QPoint& point) override;
};
