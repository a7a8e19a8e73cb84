#pragma once
// Source and destination lists of the main window: rows 20 pixels high.
#include "BCGPGridCtrl.h"

class CBCGPReportCtrlEX : public CBCGPReportCtrl
{
    Q_OBJECT
public:
    using CBCGPReportCtrl::CBCGPReportCtrl;

protected:
    void SetRowHeight() override;
};
