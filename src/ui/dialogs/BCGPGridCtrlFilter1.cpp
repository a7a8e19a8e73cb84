/*
 * Filter-bar test on the cell's label, in the bar's case mode; column ignored.
 */
#include "BCGPGridCtrlFilter1.h"

#include "BCGPGridCtrlFilter.h"
#include "BCGPGridItem.h"

bool CBCGPGridCtrlFilter1::IsItemFilteredByFilterBar(CBCGPGridItem* pItem, int /*nColumn*/, const CString& strFilter)
{
    return IsLabelFilteredOut(pItem->GetLabel(), IsFilterBarIgnoreCase(), strFilter);
}
