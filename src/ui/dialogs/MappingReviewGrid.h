#pragma once
// Review grid of the mapping review: rows 30 pixels high.
#include "Grid.h"

class CMappingReviewGrid : public CGrid
{
    Q_OBJECT
public:
    using CGrid::CGrid;

protected:
    void SetRowHeight() override;
};
