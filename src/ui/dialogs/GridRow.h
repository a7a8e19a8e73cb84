#pragma once
// One row of a CGrid: its cells, one per column, or a group row
// heading the rows that share one value of the grid's group column.
#include <QList>
#include <QString>

class CGrid;
class CGridCell;

class CGridRow
{
public:
    explicit CGridRow(int nColumnsNum = 0);
    ~CGridRow();
    CGridRow(const CGridRow&) = delete;
    CGridRow& operator=(const CGridRow&) = delete;

    int GetItemCount() const { return m_lstItems.size(); }
    CGridCell* GetItem(int nColumn) const;
    // Puts pItem (taken over) into the column, deleting the cell it replaces.
    bool ReplaceItem(int nColumn, CGridCell* pItem);

    bool IsGroup() const { return m_bGroup; }
    // The group row's heading.
    QString GetName() const { return m_strName; }
    // True when any cell of the row is selected.
    bool IsSelected() const;
    CGrid* GetOwnerList() const { return m_pGrid; }
    // Position in the grid (group rows included), -1 when not in a grid.
    int GetRowId() const;
    // The group row that heads this row, or nullptr.
    CGridRow* GetParent() const { return m_pParent; }

private:
    friend class CGrid;
    static CGridRow* CreateGroup(const QString& strName, int nImage);

    QList<CGridCell*> m_lstItems;
    CGrid* m_pGrid = nullptr;
    CGridRow* m_pParent = nullptr;
    bool m_bGroup = false;
    QString m_strName;
};
