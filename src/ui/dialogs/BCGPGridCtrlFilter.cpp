#include "BCGPGridCtrlFilter.h"

#include "BCGPGridItem.h"

bool IsLabelFilteredOut(const CString& strLabel, bool bIgnoreCase, const CString& strFilter)
{
    const CString strText = bIgnoreCase ? strLabel.toLower() : strLabel;
    return !strText.contains(strFilter);
}

CBCGPGridCtrlFilter::~CBCGPGridCtrlFilter()
{
    m_lstAllRows.clear();
}

bool CBCGPGridCtrlFilter::IsItemFilteredByFilterBar(CBCGPGridItem* pItem, int /*nColumn*/, const CString& strFilter)
{
    return IsLabelFilteredOut(pItem->GetLabel(), IsFilterBarIgnoreCase(), strFilter);
}
