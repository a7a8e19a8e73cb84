/*
 * A row owns its cells, one per column, and sets itself as each cell's parent. A group row is a
 * single bold cell holding the group's name. ReplaceItem swaps a cell while keeping the table
 * position. The row's position is read from where its first cell sits in the table.
 */
#include "GridRow.h"

#include "Grid.h"
#include "GridCell.h"

#include <QTableWidget>

CGridRow::CGridRow(int nColumnsNum)
{
    for (int i = 0; i < nColumnsNum; ++i)
    {
        auto* pItem = new CGridCell;
        pItem->SetParentRow(this);
        m_lstItems.append(pItem);
    }
}

CGridRow::~CGridRow()
{
    // Deleting the cells deletes their table items too.
    qDeleteAll(m_lstItems);
}

CGridRow* CGridRow::CreateGroup(const QString& strName, int nImage)
{
    auto* pRow = new CGridRow(1);
    pRow->m_bGroup = true;
    pRow->m_strName = strName;
    pRow->m_lstItems[0]->SetValue(strName);
    // The image index is set directly, because the new group row is not in a grid yet and so has
    // nothing to show.
    pRow->m_lstItems[0]->m_nImage = nImage;
    QFont font = pRow->m_lstItems[0]->GetCell()->font();
    font.setBold(true);
    pRow->m_lstItems[0]->GetCell()->setFont(font);
    return pRow;
}

CGridCell* CGridRow::GetItem(int nColumn) const
{
    return m_lstItems.value(nColumn, nullptr);
}

bool CGridRow::ReplaceItem(int nColumn, CGridCell* pItem)
{
    if (pItem == nullptr || nColumn < 0 || nColumn >= m_lstItems.size())
        return false;
    CGridCell* pOld = m_lstItems[nColumn];
    QTableWidget* pTable = pOld->GetCell()->tableWidget();
    int nRow = -1;
    if (pTable != nullptr)
    {
        // The row is looked up before the item is taken out, because afterwards the item no longer
        // knows its table.
        nRow = pTable->row(pOld->GetCell());
        pTable->takeItem(nRow, nColumn);
    }
    delete pOld;
    pItem->SetParentRow(this);
    m_lstItems[nColumn] = pItem;
    if (pTable != nullptr)
    {
        pTable->setItem(nRow, nColumn, pItem->GetCell());
        // The new cell's image is resolved now that it sits in the grid's table.
        pItem->ApplyImage();
    }
    return true;
}

bool CGridRow::IsSelected() const
{
    for (CGridCell* pItem : m_lstItems)
        if (pItem->IsSelected())
            return true;
    return false;
}

int CGridRow::GetRowId() const
{
    if (m_lstItems.isEmpty())
        return -1;
    QTableWidget* pTable = m_lstItems.first()->GetCell()->tableWidget();
    // For example, a row with no cells, or one not in a table, gives -1.
    return pTable != nullptr ? pTable->row(m_lstItems.first()->GetCell()) : -1;
}
