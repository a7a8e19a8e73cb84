#pragma once
// The program's grid: a table of CGridRow rows of CGridCell cells with
// hidden and locked columns, automatic column sizing, line numbers, an image
// list, a colour theme, grouping on one column and a search ("filter") bar.
// The table's model exposes the cells' texts (Qt::DisplayRole) to readers
// outside the widgets, including worker threads while the grid is idle.
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

class QAbstractItemModel;
class QLineEdit;
class QTableWidget;
class CGridDelegate;
class CGridCell;
class CGridRow;

// Colours of a grid. Invalid colours keep the style's own.
struct CGridColors
{
    QColor m_clrBackground;
    QColor m_clrText;
    QColor m_clrHeader;
    QColor m_clrSelection;
    QColor m_clrGroupBackground;
    QColor m_clrFilterBar;
};

class CGrid : public QWidget
{
    Q_OBJECT
public:
    explicit CGrid(QWidget* pParent = nullptr);
    ~CGrid() override;

    // Places the grid as a visible child of pParent over rect.
    bool Create(QWidget* pParent, const QRect& rect, int nID);
    int ControlId() const { return m_nID; }

    // ---- columns ----
    int InsertColumn(int nPos, const QString& strColumn, int nWidth);
    int GetColumnCount() const;
    QString GetColumnName(int nColumn) const;
    void SetColumnVisible(int nColumn, bool bShow);
    bool GetColumnVisible(int nColumn) const;
    // A locked column keeps its width when the others are sized; a locked
    // column of width 0 stays invisible.
    void SetColumnLocked(int nColumn, bool bLock = true);
    void EnableColumnAutoSize(bool bEnable = true);
    void SetHeaderAlign(int nColumn, Qt::Alignment align);
    void EnableHeader(bool bShow = true);
    void EnableRowHeader(bool bEnable = true);
    // Groups the rows by the value of nColumn (the column itself is hidden).
    void InsertGroupColumn(int nColumn);

    // ---- looks and behaviour ----
    void SetSingleSel(bool bSingle = true);
    void SetImageList(const QList<QIcon>& lstImages);
    QIcon GetImage(int nImage) const;
    void SetColorTheme(const CGridColors& colors);
    void EnableFilterBar(bool bEnable, const QString& strPrompt);
    void SetFilterBarIgnoreCase(bool bIgnoreCase);
    bool IsFilterBarIgnoreCase() const { return m_bFilterBarIgnoreCase; }
    void SetFilterBarText(const QString& strText);
    QString GetFilterBarText() const;

    // ---- rows ----
    CGridRow* CreateRow(int nColumns) const;
    // Appends pRow (taken over), into its group when the grid is grouped.
    // bRecalcLayout false: the search bar and the row heights are applied at
    // the next AdjustLayout.
    int AddRow(CGridRow* pRow, bool bRecalcLayout = true);
    // Appends the rows (taken over) as AddRow does, in one step for all rows
    // that go to the end of the grid, then applies the search bar.
    void AddRows(const QList<CGridRow*>& lstRows);
    void AdjustLayout();
    // Rows in display order, group rows included; rows the search bar hides
    // are counted and reached by index like the others.
    int GetRowCount() const { return m_lstRows.size(); }
    CGridRow* GetRow(int nRow) const;
    bool IsRowFilteredOut(int nRow) const;
    bool RemoveRow(int nRow);
    void RemoveAll();
    // Rows that hold at least one selected cell, each once, in row order.
    QList<CGridRow*> GetSelectedRows() const;

    QAbstractItemModel* GetModel() const;
    QTableWidget* GetTable() const { return m_pTable; }
    // The grid's controls in Tab order: the search bar, then the table.
    QList<QWidget*> GetTabStops() const;
    int GetRowHeight() const { return m_nRowHeight; }
    int GetLargeRowHeight() const { return m_nLargeRowHeight; }
    int GetHierarchyIndent() const { return m_nHierarchyIndent; }

    // True when the cell is hidden by the search text strFilter (already
    // lower-cased when the bar ignores case).
    virtual bool IsItemFilteredByFilterBar(CGridCell* pItem, int nColumn, const QString& strFilter);
    // Extra indentation of rows under a group row.
    virtual int GetExtraHierarchyOffset() const;

    // Opens the drop-down list of pItem (see CGridCell::DoClickButton).
    void OpenDropDown(CGridCell* pItem);
    // Called when the user chose a value from a drop-down list.
    void OnItemChanged(CGridCell* pItem);

signals:
    void ItemChanged(CGridCell* pItem);

protected:
    // Computes m_nRowHeight (plain rows) and m_nLargeRowHeight (group rows).
    virtual void SetRowHeight();
    void changeEvent(QEvent* pEvent) override;

    int m_nRowHeight = 0;
    int m_nLargeRowHeight = 0;
    int m_nHierarchyIndent = 0;

private:
    void ApplyRowHeights();
    // Shows the rows that match the search bar's text and hides the others.
    void ApplyFilter();
    void ApplyFilterToRow(int nRow, const QString& strFilter);
    QString PreparedFilterText() const;
    void AttachRow(CGridRow* pRow, int nRow);
    // Appends rows to the table in one step.
    void AttachRows(const QList<CGridRow*>& lstRows);
    // Puts a row's cells into table row nRow.
    void PlaceRowCells(CGridRow* pRow, int nRow);
    void DetachRow(CGridRow* pRow);
    CGridRow* FindOrAddGroup(const QString& strName, int nImage, int& nInsertAt);
    void OnCellClicked(int nRow, int nColumn);
    void UpdateColumnSizing();

    QTableWidget* m_pTable = nullptr;
    QLineEdit* m_pFilterBar = nullptr;
    CGridDelegate* m_pDelegate = nullptr;
    QList<CGridRow*> m_lstRows;
    QList<bool> m_lstColumnLocked;
    QList<int> m_lstColumnWidth;
    QList<QIcon> m_lstImages;
    QHash<QString, CGridRow*> m_mapGroups;
    QColor m_clrGroupBackground;
    int m_nGroupColumn = -1;
    int m_nID = 0;
    bool m_bAutoSize = false;
    bool m_bFilterBarIgnoreCase = true;
    bool m_bRowHeightsSet = false;
};
