#pragma once
// Folder grid of the filter dialog: the search bar matches a cell's label, and
// the grid keeps the list of its folder rows in the order they were added.
#include "Grid.h"

class CFolderGrid : public CGrid
{
    Q_OBJECT
public:
    using CGrid::CGrid;
    ~CFolderGrid() override;

    bool IsItemFilteredByFilterBar(CGridCell* pItem, int nColumn, const QString& strFilter) override;

    // Filled and read by the filter dialog; the rows belong to the grid.
    QList<CGridRow*> m_lstAllRows;
};

// The label match of both filter grids: true (hidden) when the label does not
// hold strFilter (in any letter case under a case-ignoring bar).
bool IsLabelFilteredOut(const QString& strLabel, bool bIgnoreCase, const QString& strFilter);
