#pragma once
// Address list of the account dialog: the search bar matches a cell's label.
#include "BCGPGridCtrl.h"

class CBCGPGridCtrlFilter1 : public CBCGPGridCtrl
{
    Q_OBJECT
public:
    using CBCGPGridCtrl::CBCGPGridCtrl;

    bool IsItemFilteredByFilterBar(CBCGPGridItem* pItem, int nColumn, const CString& strFilter) override;
};
