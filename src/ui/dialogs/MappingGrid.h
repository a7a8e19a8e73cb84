#pragma once
// Mapping grid of the main window: rows 20 pixels high and no indentation for
// row hierarchy.
#include "Grid.h"

class CMappingGrid : public CGrid
{
    Q_OBJECT
public:
    using CGrid::CGrid;

    int GetExtraHierarchyOffset() const override;

protected:
    void SetRowHeight() override;
};
