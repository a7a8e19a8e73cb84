/*
 * Wraps a QTableWidget and a filter line edit, and lays CGridRow/CGridCell objects over the table.
 * m_lstRows mirrors the table row for row, so an index in the list is also the row number in the
 * table. When a group column is set, each distinct label in that column gets a spanning group row,
 * and that group's rows follow it with no gap. The filter bar hides every row that has no visible
 * cell matching the text, and a group stays visible while any of its rows does. CGridDelegate
 * draws each cell through its CGridCell and edits cells that have options with a combo box.
 */
#include "Grid.h"

#include "GridCell.h"
#include "GridRow.h"

#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace
{
// Set on a drop-down editor once the user has chosen an entry.
constexpr const char* kChosenProperty = "chosen";

// The cell object is stored as an integer under kGridCellRole. An index without that data gives
// null, and callers fall back to default handling.
CGridCell* ItemOfIndex(const QModelIndex& index)
{
    return reinterpret_cast<CGridCell*>(index.data(kGridCellRole).value<quintptr>());
}
}

// Draws every cell through its CGridCell and edits the cells that have a
// drop-down list with a combo box that cannot be typed into.
class CGridDelegate : public QStyledItemDelegate
{
public:
    explicit CGridDelegate(CGrid* pGrid) : QStyledItemDelegate(pGrid), m_pGrid(pGrid) {}

    void paint(QPainter* pPainter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Items without a CGridCell are painted by the base delegate. The cell's own drawing sits
        // between save and restore, so its pen and clip changes do not leak into the next cell.
        CGridCell* pItem = ItemOfIndex(index);
        if (pItem == nullptr)
        {
            QStyledItemDelegate::paint(pPainter, option, index);
            return;
        }
        CGridDrawContext dc;
        dc.pPainter = pPainter;
        dc.option = option;
        initStyleOption(&dc.option, index);
        dc.pDelegate = this;
        dc.pWidget = option.widget;
        pPainter->save();
        pItem->OnDrawValue(dc, ValueRect(option.rect, index));
        pPainter->restore();
    }

    // Clicks on a cell's check box are taken where paint() draws it.
    bool editorEvent(QEvent* pEvent, QAbstractItemModel* pModel, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        // The option rectangle is moved to the same indented rectangle that paint() uses. Without
        // this, a check-box click in an indented row would be tested against the wrong place.
        QStyleOptionViewItem optionValue = option;
        optionValue.rect = ValueRect(option.rect, index);
        return QStyledItemDelegate::editorEvent(pEvent, pModel, optionValue, index);
    }

    QWidget* createEditor(QWidget* pParent, const QStyleOptionViewItem& /*option*/,
                          const QModelIndex& index) const override
    {
        CGridCell* pItem = ItemOfIndex(index);
        // Only a cell that has options gets an editor. Returning nullptr means any other cell
        // cannot be edited in place.
        if (pItem == nullptr || pItem->GetOptionCount() == 0)
            return nullptr;
        auto* pCombo = new QComboBox(pParent);
        pCombo->setEditable(false);
        pCombo->addItems(pItem->GetOptions());
        // A choice closes the editor at once, as a drop-down list does.
        // Only a choice changes the cell: the editor also closes (and asks
        // for its data to be taken) when the list is dismissed or the focus
        // moves away.
        QObject::connect(pCombo, &QComboBox::activated, pCombo, [this, pCombo]() {
            // The property lets setModelData tell a real choice apart from the commit Qt also asks
            // for when the popup is dismissed or focus leaves.
            pCombo->setProperty(kChosenProperty, true);
            auto* pSelf = const_cast<CGridDelegate*>(this);
            emit pSelf->commitData(pCombo);
            emit pSelf->closeEditor(pCombo);
        });
        return pCombo;
    }

    void setEditorData(QWidget* pEditor, const QModelIndex& index) const override
    {
        auto* pCombo = qobject_cast<QComboBox*>(pEditor);
        CGridCell* pItem = ItemOfIndex(index);
        if (pCombo == nullptr || pItem == nullptr)
            return;
        // A text that is no option (such as "Select...") selects nothing.
        pCombo->setCurrentIndex(pCombo->findText(pItem->GetLabel()));
    }

    void setModelData(QWidget* pEditor, QAbstractItemModel* /*pModel*/, const QModelIndex& index) const override
    {
        auto* pCombo = qobject_cast<QComboBox*>(pEditor);
        CGridCell* pItem = ItemOfIndex(index);
        // With no index, or no choice flagged, the cell keeps its value.
        if (pCombo == nullptr || pItem == nullptr || pCombo->currentIndex() < 0 ||
            !pCombo->property(kChosenProperty).toBool())
            return;
        // If the same entry is chosen again, no ItemChanged is emitted.
        if (pCombo->currentText() == pItem->GetLabel())
            return;
        pItem->SetValue(pCombo->currentText());
        m_pGrid->OnItemChanged(pItem);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Every row's hint takes the grid's own row height, so the table's rows match what
        // ApplyRowHeights sets.
        size.setHeight(m_pGrid->GetRowHeight());
        return size;
    }

private:
    // The cell's rectangle, indented in the first visible column of a row
    // under a group row.
    QRect ValueRect(const QRect& rectCell, const QModelIndex& index) const
    {
        QRect rect = rectCell;
        CGridCell* pItem = ItemOfIndex(index);
        CGridRow* pRow = pItem != nullptr ? pItem->GetParentRow() : nullptr;
        // Only the first visible column of a child row is indented, by GetHierarchyIndent plus
        // GetExtraHierarchyOffset (10). The item must also be the row's own item at that column.
        // With column 0 hidden, column 1 is the one shifted.
        if (pRow != nullptr && pRow->GetParent() != nullptr && pRow->GetItem(index.column()) == pItem &&
            index.column() == FirstVisibleColumn())
            rect.setLeft(rect.left() + m_pGrid->GetHierarchyIndent() + m_pGrid->GetExtraHierarchyOffset());
        return rect;
    }

    int FirstVisibleColumn() const
    {
        for (int i = 0; i < m_pGrid->GetColumnCount(); ++i)
            if (m_pGrid->GetColumnVisible(i))
                return i;
        // When every column is hidden, 0 is returned.
        return 0;
    }

    CGrid* m_pGrid;
};

// The filter bar stays hidden until EnableFilterBar turns it on. NoEditTriggers means that double
// clicks or keys open no editor; editors open only through editItem in OpenDropDown. The fixed
// vertical resize mode leaves row heights to ApplyRowHeights and PlaceRowCells.
CGrid::CGrid(QWidget* pParent) : QWidget(pParent)
{
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setSpacing(0);
    m_pFilterBar = new QLineEdit(this);
    m_pFilterBar->setClearButtonEnabled(true);
    m_pFilterBar->hide();
    m_pTable = new QTableWidget(this);
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_pTable->setWordWrap(false);
    // Tab moves on to the window's next control; the arrow keys move between cells.
    m_pTable->setTabKeyNavigation(false);
    m_pTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_pDelegate = new CGridDelegate(this);
    m_pTable->setItemDelegate(m_pDelegate);
    pLayout->addWidget(m_pFilterBar);
    pLayout->addWidget(m_pTable);
    // Each change to the filter text filters every row again straight away.
    connect(m_pFilterBar, &QLineEdit::textChanged, this, [this]() { ApplyFilter(); });
    connect(m_pTable, &QTableWidget::cellClicked, this, &CGrid::OnCellClicked);
}

CGrid::~CGrid()
{
    RemoveAll();
}

// Create moves an existing widget under pParent, sets its place and nID, gives the table a box
// frame and shows it.
bool CGrid::Create(QWidget* pParent, const QRect& rect, int nID)
{
    setParent(pParent);
    setGeometry(rect);
    m_nID = nID;
    m_pTable->setFrameShape(QFrame::Box);
    show();
    return true;
}

int CGrid::InsertColumn(int nPos, const QString& strColumn, int nWidth)
{
    // The position is clamped into [0, column count], so nPos 99 on 3 columns becomes 3, which
    // appends. The locked and width lists are inserted at the same index so they stay in line with
    // the table columns.
    nPos = qBound(0, nPos, GetColumnCount());
    m_pTable->insertColumn(nPos);
    m_pTable->setHorizontalHeaderItem(nPos, new QTableWidgetItem(strColumn));
    m_lstColumnLocked.insert(nPos, false);
    m_lstColumnWidth.insert(nPos, nWidth);
    m_pTable->setColumnWidth(nPos, nWidth);
    UpdateColumnSizing();
    return nPos;
}

int CGrid::GetColumnCount() const
{
    return m_pTable->columnCount();
}

QString CGrid::GetColumnName(int nColumn) const
{
    QTableWidgetItem* pHeader = m_pTable->horizontalHeaderItem(nColumn);
    return pHeader != nullptr ? pHeader->text() : QString();
}

void CGrid::SetColumnVisible(int nColumn, bool bShow)
{
    m_pTable->setColumnHidden(nColumn, !bShow);
    UpdateColumnSizing();
}

bool CGrid::GetColumnVisible(int nColumn) const
{
    return !m_pTable->isColumnHidden(nColumn);
}

void CGrid::SetColumnLocked(int nColumn, bool bLock)
{
    if (nColumn < 0 || nColumn >= m_lstColumnLocked.size())
        return;
    m_lstColumnLocked[nColumn] = bLock;
    // A column locked at width 0 is hidden as well, not left as a zero-width section.
    if (bLock && m_lstColumnWidth[nColumn] == 0)
        m_pTable->setColumnHidden(nColumn, true);
    UpdateColumnSizing();
}

void CGrid::EnableColumnAutoSize(bool bEnable)
{
    m_bAutoSize = bEnable;
    UpdateColumnSizing();
}

// Locked columns are fixed at their stored width. The others stretch when auto-size is on, or can
// be resized by the user when it is off.
void CGrid::UpdateColumnSizing()
{
    QHeaderView* pHeader = m_pTable->horizontalHeader();
    for (int i = 0; i < GetColumnCount(); ++i)
    {
        if (m_lstColumnLocked.value(i))
        {
            pHeader->setSectionResizeMode(i, QHeaderView::Fixed);
            m_pTable->setColumnWidth(i, m_lstColumnWidth.value(i));
        }
        else
            pHeader->setSectionResizeMode(i, m_bAutoSize ? QHeaderView::Stretch : QHeaderView::Interactive);
    }
}

void CGrid::SetHeaderAlign(int nColumn, Qt::Alignment align)
{
    QTableWidgetItem* pHeader = m_pTable->horizontalHeaderItem(nColumn);
    // Header text is always centred vertically, whatever horizontal alignment is given.
    if (pHeader != nullptr)
        pHeader->setTextAlignment(align | Qt::AlignVCenter);
}

void CGrid::EnableHeader(bool bShow)
{
    m_pTable->horizontalHeader()->setVisible(bShow);
}

void CGrid::EnableRowHeader(bool bEnable)
{
    m_pTable->verticalHeader()->setVisible(bEnable);
}

void CGrid::InsertGroupColumn(int nColumn)
{
    // The group column is hidden. Its cell labels become the group names in AddRow and AddRows,
    // and a negative value turns grouping off.
    m_nGroupColumn = nColumn;
    m_pTable->setColumnHidden(nColumn, true);
}

void CGrid::SetSingleSel(bool bSingle)
{
    m_pTable->setSelectionMode(bSingle ? QAbstractItemView::SingleSelection
                                       : QAbstractItemView::ExtendedSelection);
}

void CGrid::SetImageList(const QList<QIcon>& lstImages)
{
    // After the list is replaced, every existing cell takes its image again, so icons set before
    // the list arrived appear too.
    m_lstImages = lstImages;
    for (CGridRow* pRow : m_lstRows)
        for (int i = 0; i < pRow->GetItemCount(); ++i)
            pRow->GetItem(i)->ApplyImage();
}

QIcon CGrid::GetImage(int nImage) const
{
    // An image number outside the list gives a null icon.
    return m_lstImages.value(nImage);
}

// Only valid colours change the palette. The highlighted text takes the text colour only when both
// colours are given. The group background is applied to existing group rows now and kept for
// PlaceRowCells to use on later ones.
void CGrid::SetColorTheme(const CGridColors& colors)
{
    QPalette palette = m_pTable->palette();
    if (colors.m_clrBackground.isValid())
    {
        palette.setColor(QPalette::Base, colors.m_clrBackground);
        palette.setColor(QPalette::AlternateBase, colors.m_clrBackground);
    }
    if (colors.m_clrText.isValid())
        palette.setColor(QPalette::Text, colors.m_clrText);
    if (colors.m_clrHeader.isValid())
        palette.setColor(QPalette::Button, colors.m_clrHeader);
    if (colors.m_clrSelection.isValid())
    {
        palette.setColor(QPalette::Highlight, colors.m_clrSelection);
        if (colors.m_clrText.isValid())
            palette.setColor(QPalette::HighlightedText, colors.m_clrText);
    }
    m_pTable->setPalette(palette);
    if (colors.m_clrFilterBar.isValid())
    {
        QPalette paletteBar = m_pFilterBar->palette();
        paletteBar.setColor(QPalette::Base, colors.m_clrFilterBar);
        m_pFilterBar->setPalette(paletteBar);
    }
    if (colors.m_clrGroupBackground.isValid())
        for (CGridRow* pRow : m_lstRows)
            if (pRow->IsGroup())
                pRow->GetItem(0)->GetCell()->setBackground(colors.m_clrGroupBackground);
    m_clrGroupBackground = colors.m_clrGroupBackground;
}

void CGrid::EnableFilterBar(bool bEnable, const QString& strPrompt)
{
    m_pFilterBar->setPlaceholderText(strPrompt);
    m_pFilterBar->setVisible(bEnable);
    // Turning the bar off clears its text, and textChanged then shows every row again.
    if (!bEnable)
        m_pFilterBar->clear();
}

void CGrid::SetFilterBarIgnoreCase(bool bIgnoreCase)
{
    m_bFilterBarIgnoreCase = bIgnoreCase;
    // AdjustLayout recalculates the row heights and filters again, so the change of case rule
    // takes effect at once.
    AdjustLayout();
}

void CGrid::SetFilterBarText(const QString& strText)
{
    m_pFilterBar->setText(strText);
}

QString CGrid::GetFilterBarText() const
{
    return m_pFilterBar->text();
}

CGridRow* CGrid::CreateRow(int nColumns) const
{
    // The new row belongs to no grid until it is attached. Once attached, it is deleted by
    // RemoveRow or RemoveAll.
    return new CGridRow(nColumns);
}

void CGrid::AttachRow(CGridRow* pRow, int nRow)
{
    // The list and the table get the row at the same index, which keeps m_lstRows and the table
    // rows in line.
    m_lstRows.insert(nRow, pRow);
    m_pTable->insertRow(nRow);
    PlaceRowCells(pRow, nRow);
}

void CGrid::PlaceRowCells(CGridRow* pRow, int nRow)
{
    // Cells past the column count are not placed. A group row spans all columns, takes the stored
    // group background and uses the large row height.
    pRow->m_pGrid = this;
    for (int i = 0; i < pRow->GetItemCount() && i < GetColumnCount(); ++i)
    {
        CGridCell* pItem = pRow->GetItem(i);
        m_pTable->setItem(nRow, i, pItem->GetCell());
        pItem->ApplyImage();
    }
    if (pRow->IsGroup())
    {
        if (GetColumnCount() > 1)
            m_pTable->setSpan(nRow, 0, 1, GetColumnCount());
        if (m_clrGroupBackground.isValid())
            pRow->GetItem(0)->GetCell()->setBackground(m_clrGroupBackground);
        m_pTable->setRowHeight(nRow, m_nLargeRowHeight);
    }
}

void CGrid::DetachRow(CGridRow* pRow)
{
    const int nRow = m_lstRows.indexOf(pRow);
    if (nRow < 0)
        return;
    // The span is undone and the items are taken out before the row is removed. takeItem hands
    // each QTableWidgetItem back, so the table does not delete the cells that the row's CGridCells
    // hold.
    if (pRow->IsGroup() && GetColumnCount() > 1)
        m_pTable->setSpan(nRow, 0, 1, 1);
    for (int i = 0; i < pRow->GetItemCount() && i < GetColumnCount(); ++i)
        m_pTable->takeItem(nRow, i);
    m_pTable->removeRow(nRow);
    m_lstRows.removeAt(nRow);
    pRow->m_pGrid = nullptr;
}

// A new group goes at the end, and nInsertAt points past it. For an existing group, the end is
// used when the last row is that group or one of its rows. Otherwise nInsertAt goes past the
// group's last row: with rows G1, a, G2, b, a row for G1 goes to index 2.
CGridRow* CGrid::FindOrAddGroup(const QString& strName, int nImage, int& nInsertAt)
{
    CGridRow* pGroup = m_mapGroups.value(strName, nullptr);
    if (pGroup == nullptr)
    {
        pGroup = CGridRow::CreateGroup(strName, nImage);
        AttachRow(pGroup, m_lstRows.size());
        m_mapGroups.insert(strName, pGroup);
        nInsertAt = m_lstRows.size();
        return pGroup;
    }
    // Rows mostly arrive group by group: the last group takes them at the end.
    CGridRow* pLast = m_lstRows.last();
    if (pLast == pGroup || pLast->GetParent() == pGroup)
    {
        nInsertAt = m_lstRows.size();
        return pGroup;
    }
    nInsertAt = m_lstRows.indexOf(pGroup) + 1;
    while (nInsertAt < m_lstRows.size() && m_lstRows[nInsertAt]->GetParent() == pGroup)
        ++nInsertAt;
    return pGroup;
}

void CGrid::AddRows(const QList<CGridRow*>& lstRows)
{
    // Row heights are set once, before the first rows arrive, unless they have already been set.
    if (!m_bRowHeightsSet)
        ApplyRowHeights();
    // Rows that go after the grid's last row are put into the table together;
    // a row of a group that is not the last one is inserted into its group.
    QList<CGridRow*> lstTail;
    // For example, rows for A, A, B make the tail group A, a1, a2, group B, b1, and these are
    // attached in one call. A row whose group is already in the table but not last first flushes
    // the tail, then goes into its group through AddRow.
    for (CGridRow* pRow : lstRows)
    {
        CGridCell* pKey = m_nGroupColumn >= 0 ? pRow->GetItem(m_nGroupColumn) : nullptr;
        if (pKey != nullptr)
        {
            CGridRow* pGroup = m_mapGroups.value(pKey->GetLabel(), nullptr);
            if (pGroup == nullptr)
            {
                pGroup = CGridRow::CreateGroup(pKey->GetLabel(), pKey->GetImage());
                m_mapGroups.insert(pKey->GetLabel(), pGroup);
                lstTail.append(pGroup);
            }
            // The tail cannot be empty while the table is, because a new group always goes into
            // the tail first.
            CGridRow* pLast = !lstTail.isEmpty() ? lstTail.last() : m_lstRows.value(m_lstRows.size() - 1);
            if (pLast != pGroup && pLast->GetParent() != pGroup)
            {
                AttachRows(lstTail);
                lstTail.clear();
                AddRow(pRow, false);
                continue;
            }
            // The parent is set before the row is attached, so ApplyFilter and the delegate's
            // indent can see it.
            pRow->m_pParent = pGroup;
        }
        lstTail.append(pRow);
    }
    AttachRows(lstTail);
    ApplyFilter();
}

void CGrid::AttachRows(const QList<CGridRow*>& lstRows)
{
    if (lstRows.isEmpty())
        return;
    // The row count is set once, with row-header updates paused, instead of one insertRow per row.
    // Each new row's cells are then placed at its index.
    const int nFirst = m_lstRows.size();
    m_lstRows.append(lstRows);
    QHeaderView* pRowHeader = m_pTable->verticalHeader();
    const bool bUpdates = pRowHeader->updatesEnabled();
    pRowHeader->setUpdatesEnabled(false);
    m_pTable->setRowCount(m_lstRows.size());
    for (int nRow = nFirst; nRow < m_lstRows.size(); ++nRow)
        PlaceRowCells(m_lstRows[nRow], nRow);
    pRowHeader->setUpdatesEnabled(bUpdates);
}

int CGrid::AddRow(CGridRow* pRow, bool bRecalcLayout)
{
    // The row number is returned, or -1 for a null row. With bRecalcLayout only this row is
    // filtered, while AddRows filters all rows once at its end.
    if (pRow == nullptr)
        return -1;
    if (!m_bRowHeightsSet)
        ApplyRowHeights();
    int nRow = m_lstRows.size();
    if (m_nGroupColumn >= 0 && pRow->GetItem(m_nGroupColumn) != nullptr)
    {
        CGridCell* pKey = pRow->GetItem(m_nGroupColumn);
        pRow->m_pParent = FindOrAddGroup(pKey->GetLabel(), pKey->GetImage(), nRow);
    }
    AttachRow(pRow, nRow);
    if (bRecalcLayout)
        ApplyFilterToRow(nRow, PreparedFilterText());
    return nRow;
}

void CGrid::AdjustLayout()
{
    ApplyRowHeights();
    ApplyFilter();
}

// Plain rows are filtered first. Then each group is shown while any row just below it that belongs
// to it is visible. A group is hidden only under a non-empty filter, so an empty filter shows
// every group.
void CGrid::ApplyFilter()
{
    const QString strFilter = PreparedFilterText();
    // The row header lays itself out once, at the end, instead of after each
    // row it hides or shows (which grows with the square of the rows).
    QHeaderView* pRowHeader = m_pTable->verticalHeader();
    const bool bUpdates = pRowHeader->updatesEnabled();
    pRowHeader->setUpdatesEnabled(false);
    for (int i = 0; i < m_lstRows.size(); ++i)
        if (!m_lstRows[i]->IsGroup())
            ApplyFilterToRow(i, strFilter);
    // A group row shows while one of its rows shows.
    for (int i = 0; i < m_lstRows.size(); ++i)
    {
        if (!m_lstRows[i]->IsGroup())
            continue;
        bool bAnyShown = false;
        int j = i + 1;
        for (; j < m_lstRows.size() && m_lstRows[j]->GetParent() == m_lstRows[i]; ++j)
            bAnyShown = bAnyShown || !m_pTable->isRowHidden(j);
        m_pTable->setRowHidden(i, !bAnyShown && !strFilter.isEmpty());
        // Skipping to j - 1 moves past the group's own rows, so each row is visited once across
        // the second pass.
        i = j - 1;
    }
    pRowHeader->setUpdatesEnabled(bUpdates);
    m_pTable->viewport()->update();
}

QString CGrid::PreparedFilterText() const
{
    const QString strFilter = m_pFilterBar->text();
    // Under ignore-case the text is lower-cased. The match itself also ignores case, so this only
    // affects how the text is passed on.
    return m_bFilterBarIgnoreCase ? strFilter.toLower() : strFilter;
}

void CGrid::ApplyFilterToRow(int nRow, const QString& strFilter)
{
    CGridRow* pRow = m_lstRows.value(nRow);
    if (pRow == nullptr || pRow->IsGroup())
        return;
    // A row stays visible when any visible column's cell matches. An empty filter shows every row,
    // and group rows are left to ApplyFilter.
    bool bHidden = false;
    if (!strFilter.isEmpty())
    {
        bHidden = true;
        for (int i = 0; i < pRow->GetItemCount() && bHidden; ++i)
            if (GetColumnVisible(i) && !IsItemFilteredByFilterBar(pRow->GetItem(i), i, strFilter))
                bHidden = false;
    }
    m_pTable->setRowHidden(nRow, bHidden);
}

bool CGrid::IsRowFilteredOut(int nRow) const
{
    return m_pTable->isRowHidden(nRow);
}

bool CGrid::IsItemFilteredByFilterBar(CGridCell* pItem, int /*nColumn*/, const QString& strFilter)
{
    // In the base match, a cell is hidden when its label does not contain the filter text.
    return !pItem->GetLabel().contains(strFilter, m_bFilterBarIgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

int CGrid::GetExtraHierarchyOffset() const
{
    return 10;
}

CGridRow* CGrid::GetRow(int nRow) const
{
    return m_lstRows.value(nRow, nullptr);
}

// Removing a group deletes the rows that follow it and belong to it. Removing a group's only
// remaining row deletes the group too: with G, a, removing a also removes G.
bool CGrid::RemoveRow(int nRow)
{
    CGridRow* pRow = GetRow(nRow);
    if (pRow == nullptr)
        return false;
    if (pRow->IsGroup())
    {
        while (CGridRow* pChild = GetRow(nRow + 1))
        {
            if (pChild->GetParent() != pRow)
                break;
            DetachRow(pChild);
            delete pChild;
        }
        m_mapGroups.remove(pRow->GetName());
        DetachRow(pRow);
        delete pRow;
        return true;
    }
    CGridRow* pGroup = pRow->GetParent();
    DetachRow(pRow);
    delete pRow;
    if (pGroup != nullptr)
    {
        const int nGroupRow = m_lstRows.indexOf(pGroup);
        CGridRow* pNext = m_lstRows.value(nGroupRow + 1, nullptr);
        if (pNext == nullptr || pNext->GetParent() != pGroup)
        {
            m_mapGroups.remove(pGroup->GetName());
            DetachRow(pGroup);
            delete pGroup;
        }
    }
    return true;
}

void CGrid::RemoveAll()
{
    // Spans are cleared and items taken back before the row count drops to 0, so the table does
    // not delete cells that the rows own. The rows are then deleted and the group map emptied.
    m_pTable->clearSpans();
    for (int i = 0; i < m_lstRows.size(); ++i)
        for (int j = 0; j < m_lstRows[i]->GetItemCount() && j < GetColumnCount(); ++j)
            m_pTable->takeItem(i, j);
    m_pTable->setRowCount(0);
    qDeleteAll(m_lstRows);
    m_lstRows.clear();
    m_mapGroups.clear();
}

QList<CGridRow*> CGrid::GetSelectedRows() const
{
    QList<CGridRow*> lstSelected;
    // The result is in table order and includes any selected group rows.
    for (CGridRow* pRow : m_lstRows)
        if (pRow->IsSelected())
            lstSelected.append(pRow);
    return lstSelected;
}

QList<QWidget*> CGrid::GetTabStops() const
{
    return {m_pFilterBar, m_pTable};
}

QAbstractItemModel* CGrid::GetModel() const
{
    return m_pTable->model();
}

void CGrid::SetRowHeight()
{
    // Row height is the font height plus 6, so a 16-pixel font gives 22. Group rows use the same
    // height, and the indent is 10.
    m_nRowHeight = fontMetrics().height() + 6;
    m_nLargeRowHeight = m_nRowHeight;
    m_nHierarchyIndent = 10;
}

void CGrid::ApplyRowHeights()
{
    SetRowHeight();
    // The flag tells AddRow, AddRows and changeEvent that heights are set.
    m_bRowHeightsSet = true;
    QHeaderView* pRowHeader = m_pTable->verticalHeader();
    pRowHeader->setMinimumSectionSize(qMin(m_nRowHeight, m_nLargeRowHeight));
    pRowHeader->setDefaultSectionSize(m_nRowHeight);
    const bool bUpdates = pRowHeader->updatesEnabled();
    pRowHeader->setUpdatesEnabled(false);
    for (int i = 0; i < m_lstRows.size(); ++i)
        m_pTable->setRowHeight(i, m_lstRows[i]->IsGroup() ? m_nLargeRowHeight : m_nRowHeight);
    pRowHeader->setUpdatesEnabled(bUpdates);
}

void CGrid::changeEvent(QEvent* pEvent)
{
    QWidget::changeEvent(pEvent);
    // A font change recalculates heights only after rows have been sized once.
    if (pEvent->type() == QEvent::FontChange && m_bRowHeightsSet)
        ApplyRowHeights();
}

void CGrid::OnCellClicked(int nRow, int nColumn)
{
    CGridRow* pRow = GetRow(nRow);
    CGridCell* pItem = pRow != nullptr ? pRow->GetItem(nColumn) : nullptr;
    // The cell gets the cursor position in viewport coordinates, so it can tell where in the cell
    // the click landed.
    if (pItem != nullptr)
        pItem->OnClickValue(m_pTable->viewport()->mapFromGlobal(QCursor::pos()));
}

void CGrid::OpenDropDown(CGridCell* pItem)
{
    QTableWidgetItem* pCell = pItem->GetCell();
    // Cells of another table are ignored. editItem opens the delegate's combo box, and its list is
    // shown on a zero-delay timer once the editor is in place.
    if (pCell->tableWidget() != m_pTable)
        return;
    m_pTable->setCurrentItem(pCell);
    m_pTable->editItem(pCell);
    const QModelIndex index = m_pTable->model()->index(m_pTable->row(pCell), m_pTable->column(pCell));
    auto* pCombo = qobject_cast<QComboBox*>(m_pTable->indexWidget(index));
    if (pCombo != nullptr)
        QTimer::singleShot(0, pCombo, &QComboBox::showPopup);
}

void CGrid::OnItemChanged(CGridCell* pItem)
{
    // The delegate calls this after a cell takes a new choice, so ItemChanged signals a real value
    // change.
    emit ItemChanged(pItem);
}
