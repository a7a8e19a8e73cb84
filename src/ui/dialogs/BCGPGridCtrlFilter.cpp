#include "BCGPGridCtrlFilter.h"

#include "BCGPGridItem.h"

bool IsLabelFilteredOut(const CString& strLabel, bool bIgnoreCase, const CString& strFilter)
{
    // Compared in place rather than on a lower-cased copy of every label.
    return !strLabel.contains(strFilter, bIgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

CBCGPGridCtrlFilter::~CBCGPGridCtrlFilter()
{
    m_lstAllRows.clear();
}

bool CBCGPGridCtrlFilter::IsItemFilteredByFilterBar(CBCGPGridItem* pItem, int /*nColumn*/, const CString& strFilter)
{
    return IsLabelFilteredOut(pItem->GetLabel(), IsFilterBarIgnoreCase(), strFilter);
}
