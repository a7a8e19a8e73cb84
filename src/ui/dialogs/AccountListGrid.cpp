/*
 * Rows 20 pixels high; the base's large-row height is doubled.
 */
#include "AccountListGrid.h"

void CAccountListGrid::SetRowHeight()
{
    CGrid::SetRowHeight();
    m_nLargeRowHeight = m_nLargeRowHeight * 2;
    m_nRowHeight = 20;
}
