#pragma once
// One row of a CBCGPGridCtrl: its cells, one per column, or a group row
// heading the rows that share one value of the grid's group column.
#include "MfcTypes.h"

#include <QList>

class CBCGPGridCtrl;
class CBCGPGridItem;

class CBCGPGridRow
{
public:
    explicit CBCGPGridRow(int nColumnsNum = 0);
    ~CBCGPGridRow();
    CBCGPGridRow(const CBCGPGridRow&) = delete;
    CBCGPGridRow& operator=(const CBCGPGridRow&) = delete;

    int GetItemCount() const { return m_lstItems.size(); }
    CBCGPGridItem* GetItem(int nColumn) const;
    // Puts pItem (taken over) into the column, deleting the cell it replaces.
    bool ReplaceItem(int nColumn, CBCGPGridItem* pItem);

    bool IsGroup() const { return m_bGroup; }
    // The group row's heading.
    CString GetName() const { return m_strName; }
    // True when any cell of the row is selected.
    bool IsSelected() const;
    CBCGPGridCtrl* GetOwnerList() const { return m_pGrid; }
    // Position in the grid (group rows included), -1 when not in a grid.
    int GetRowId() const;
    // The group row that heads this row, or nullptr.
    CBCGPGridRow* GetParent() const { return m_pParent; }

private:
    friend class CBCGPGridCtrl;
    static CBCGPGridRow* CreateGroup(const CString& strName, int nImage);

    QList<CBCGPGridItem*> m_lstItems;
    CBCGPGridCtrl* m_pGrid = nullptr;
    CBCGPGridRow* m_pParent = nullptr;
    bool m_bGroup = false;
    CString m_strName;
};
