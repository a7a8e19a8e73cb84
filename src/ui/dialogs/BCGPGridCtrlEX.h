#pragma once
// Mapping grid of the main window: rows 20 pixels high and no indentation for
// row hierarchy.
#include "BCGPGridCtrl.h"

class CBCGPGridCtrlEX : public CBCGPGridCtrl
{
    Q_OBJECT
public:
    using CBCGPGridCtrl::CBCGPGridCtrl;

    int GetExtraHierarchyOffset() const override;

protected:
    void SetRowHeight() override;
};
