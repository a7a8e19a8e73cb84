#include "MappingReviewGrid.h"

void CMappingReviewGrid::SetRowHeight()
{
    CGrid::SetRowHeight();
    m_nLargeRowHeight = m_nLargeRowHeight * 3;
    m_nRowHeight = 30;
}
