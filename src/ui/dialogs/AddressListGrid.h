#pragma once
// Address list of the account dialog: the search bar matches a cell's label.
#include "Grid.h"

class CAddressListGrid : public CGrid
{
    Q_OBJECT
public:
    using CGrid::CGrid;

    bool IsItemFilteredByFilterBar(CGridCell* pItem, int nColumn, const QString& strFilter) override;
};
