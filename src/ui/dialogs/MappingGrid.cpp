/*
 * Sets the mapping grid's metrics: base heights first, then large rows doubled, rows 20 high, no
 * indentation.
 */
#include "MappingGrid.h"

int CMappingGrid::GetExtraHierarchyOffset() const
{
    return 0;
}

void CMappingGrid::SetRowHeight()
{
    CGrid::SetRowHeight();
    // The base call sets the heights first, so these assignments override its values rather than
    // being overwritten by them.
    m_nLargeRowHeight = m_nLargeRowHeight * 2;
    m_nRowHeight = 20;
    m_nHierarchyIndent = 0;
}
