/*
 * Mapping grid sizing: 20-pixel rows, doubled large rows, no hierarchy indent or offset.
 */
#include "BCGPGridCtrlEX.h"

int CBCGPGridCtrlEX::GetExtraHierarchyOffset() const
{
    return 0;
}

void CBCGPGridCtrlEX::SetRowHeight()
{
    CBCGPGridCtrl::SetRowHeight();
    m_nLargeRowHeight = m_nLargeRowHeight * 2;
    m_nRowHeight = 20;
    m_nHierarchyIndent = 0;
}
