#pragma once
// Source and destination lists of the main window: rows 20 pixels high.
#include "Grid.h"

class CAccountListGrid : public CGrid
{
    Q_OBJECT
public:
    using CGrid::CGrid;

protected:
    void SetRowHeight() override;
};
