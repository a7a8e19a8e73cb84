/*
 * A cell is hidden when its label lacks the filter text, whatever its column.
 */
#include "AddressListGrid.h"

#include "FolderGrid.h"
#include "GridCell.h"

bool CAddressListGrid::IsItemFilteredByFilterBar(CGridCell* pItem, int /*nColumn*/, const QString& strFilter)
{
    return IsLabelFilteredOut(pItem->GetLabel(), IsFilterBarIgnoreCase(), strFilter);
}
