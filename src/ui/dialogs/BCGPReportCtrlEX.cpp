/*
 * Rows 20 pixels high, with the base's large-row height doubled.
 */
#include "BCGPReportCtrlEX.h"

void CBCGPReportCtrlEX::SetRowHeight()
{
    CBCGPReportCtrl::SetRowHeight();
    m_nLargeRowHeight = m_nLargeRowHeight * 2;
    m_nRowHeight = 20;
}
