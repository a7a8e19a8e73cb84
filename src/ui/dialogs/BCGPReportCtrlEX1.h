#pragma once
// Review grid of the mapping review: rows 30 pixels high. A plain grid despite
// its name.
#include "BCGPGridCtrl.h"

class CBCGPReportCtrlEX1 : public CBCGPGridCtrl
{
    Q_OBJECT
public:
    using CBCGPGridCtrl::CBCGPGridCtrl;

protected:
    void SetRowHeight() override;
};
