/*
 * Rows 30 pixels high, with the base's large-row height tripled.
 */
#include "BCGPReportCtrlEX1.h"

void CBCGPReportCtrlEX1::SetRowHeight()
{
    CBCGPGridCtrl::SetRowHeight();
    m_nLargeRowHeight = m_nLargeRowHeight * 3;
    m_nRowHeight = 30;
}
