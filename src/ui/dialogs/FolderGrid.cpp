#include "FolderGrid.h"

#include "GridCell.h"

bool IsLabelFilteredOut(const QString& strLabel, bool bIgnoreCase, const QString& strFilter)
{
    // Compared in place rather than on a lower-cased copy of every label.
    return !strLabel.contains(strFilter, bIgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

CFolderGrid::~CFolderGrid()
{
    m_lstAllRows.clear();
}

bool CFolderGrid::IsItemFilteredByFilterBar(CGridCell* pItem, int /*nColumn*/, const QString& strFilter)
{
    return IsLabelFilteredOut(pItem->GetLabel(), IsFilterBarIgnoreCase(), strFilter);
}
