#pragma once
// Folder grid of the filter dialog: the search bar matches a cell's label, and
// the grid keeps the list of its folder rows in the order they were added.
#include "BCGPGridCtrl.h"

class CBCGPGridCtrlFilter : public CBCGPGridCtrl
{
    Q_OBJECT
public:
    using CBCGPGridCtrl::CBCGPGridCtrl;
    ~CBCGPGridCtrlFilter() override;

    bool IsItemFilteredByFilterBar(CBCGPGridItem* pItem, int nColumn, const CString& strFilter) override;

    // Filled and read by the filter dialog; the rows belong to the grid.
    CList<CBCGPGridRow*> m_lstAllRows;
};

// The label match of both filter grids: true (hidden) when the label does not
// hold strFilter (in any letter case under a case-ignoring bar).
bool IsLabelFilteredOut(const CString& strLabel, bool bIgnoreCase, const CString& strFilter);
