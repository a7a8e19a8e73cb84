/*
 * Grid cell built on a QTableWidgetItem that it owns and deletes. The value is kept under a
 * private role and its text under the display role. The item's own address is kept under another
 * role. A non-empty option list makes the cell editable, so it can be changed from a drop-down.
 * Images are looked up through the grid that owns the row, so they appear only once the row is in
 * a grid. The check variant keeps its value in the check state and its label apart from it.
 */
#include "BCGPGridItem.h"

#include "BCGPGridCtrl.h"
#include "BCGPGridRow.h"

#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>

namespace
{
// Both roles lie above Qt::UserRole, so they never clash with the standard roles the cell also
// uses.
constexpr int ItemPointerRole = Qt::UserRole + 1;
constexpr int ValueRole = Qt::UserRole + 2;
}

CBCGPGridItem::CBCGPGridItem(const QVariant& varValue) : m_pCell(new QTableWidgetItem)
{
    // The item's address is stored as an integer, so code holding only the table cell can cast it
    // back to this item.
    m_pCell->setData(ItemPointerRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(this)));
    m_pCell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // Called qualified: no subclass override could run during construction anyway, and the check
    // item sets its own value afterwards.
    CBCGPGridItem::SetValue(varValue);
}

CBCGPGridItem::~CBCGPGridItem()
{
    delete m_pCell;
}

QVariant CBCGPGridItem::GetValue() const
{
    return m_pCell->data(ValueRole);
}

void CBCGPGridItem::SetValue(const QVariant& varValue)
{
    m_pCell->setData(ValueRole, varValue);
    m_pCell->setData(Qt::DisplayRole, varValue.isValid() ? varValue.toString() : CString());
}

CString CBCGPGridItem::GetLabel() const
{
    return m_pCell->data(Qt::DisplayRole).toString();
}

void CBCGPGridItem::AddOption(const CString& strOption, bool bInsertUnique)
{
    // With bInsertUnique a repeated option is ignored and the flags stay as they were.
    if (bInsertUnique && m_lstOptions.contains(strOption))
        return;
    m_lstOptions.append(strOption);
    // Changed only by choosing from the list (opened by DoClickButton).
    m_pCell->setFlags(m_pCell->flags() | Qt::ItemIsEditable);
}

void CBCGPGridItem::RemoveAllOptions()
{
    m_lstOptions.clear();
    m_pCell->setFlags(m_pCell->flags() & ~Qt::ItemIsEditable);
}

void CBCGPGridItem::SetOptions(const QStringList& lstOptions)
{
    m_lstOptions = lstOptions;
    const Qt::ItemFlags flags = m_pCell->flags();
    // An empty list clears the editable flag and any other list sets it, matching what AddOption
    // and RemoveAllOptions do.
    m_pCell->setFlags(lstOptions.isEmpty() ? (flags & ~Qt::ItemIsEditable) : (flags | Qt::ItemIsEditable));
}

int CBCGPGridItem::GetOptionCount() const
{
    return m_lstOptions.size();
}

CString CBCGPGridItem::GetOption(int nIndex) const
{
    // QList::value gives an empty string for an index out of range rather than failing.
    return m_lstOptions.value(nIndex);
}

void CBCGPGridItem::Enable(bool bEnable)
{
    Qt::ItemFlags flags = m_pCell->flags();
    m_pCell->setFlags(bEnable ? (flags | Qt::ItemIsEnabled) : (flags & ~Qt::ItemIsEnabled));
}

bool CBCGPGridItem::IsEnabled() const
{
    return m_pCell->flags().testFlag(Qt::ItemIsEnabled);
}

void CBCGPGridItem::SetTextColor(const QColor& clr)
{
    // An invalid colour clears the role, so the style's default text colour applies again.
    m_pCell->setData(Qt::ForegroundRole, clr.isValid() ? QVariant(clr) : QVariant());
}

QColor CBCGPGridItem::GetTextColor() const
{
    return m_pCell->data(Qt::ForegroundRole).value<QColor>();
}

void CBCGPGridItem::SetImage(int nImage)
{
    m_nImage = nImage;
    ApplyImage();
}

void CBCGPGridItem::ApplyImage()
{
    CBCGPGridCtrl* pGrid = GetOwnerList();
    // A negative index, or a row not yet in a grid, leaves the cell without an image.
    if (m_nImage < 0 || pGrid == nullptr)
    {
        // Most cells never had an image: nothing to clear, no change to announce.
        if (m_pCell->data(Qt::DecorationRole).isValid())
            m_pCell->setData(Qt::DecorationRole, QVariant());
    }
    else
        m_pCell->setData(Qt::DecorationRole, pGrid->GetImage(m_nImage));
}

bool CBCGPGridItem::IsSelected() const
{
    // A cell not placed in any table counts as unselected.
    return m_pCell->tableWidget() != nullptr && m_pCell->isSelected();
}

CBCGPGridCtrl* CBCGPGridItem::GetOwnerList() const
{
    return m_pRow != nullptr ? m_pRow->GetOwnerList() : nullptr;
}

void CBCGPGridItem::Redraw()
{
    QTableWidget* pTable = m_pCell->tableWidget();
    // Only this cell's rectangle is repainted; a cell outside a table is skipped.
    if (pTable != nullptr)
        pTable->viewport()->update(pTable->visualItemRect(m_pCell));
}

void CBCGPGridItem::OnDrawValue(CBCGPGridDrawContext& dc, const QRect& rect)
{
    QStyleOptionViewItem option = dc.option;
    option.rect = rect;
    const QColor clrText = GetTextColor();
    if (clrText.isValid())
    {
        option.palette.setColor(QPalette::Text, clrText);
        // The highlighted text gets the same colour, so a selected cell keeps its colour.
        option.palette.setColor(QPalette::HighlightedText, clrText);
    }
    QStyle* pStyle = dc.pWidget != nullptr ? dc.pWidget->style() : nullptr;
    // Without a widget there is no style, and nothing is drawn.
    if (pStyle != nullptr)
        pStyle->drawControl(QStyle::CE_ItemViewItem, &option, dc.pPainter, dc.pWidget);
}

bool CBCGPGridItem::OnClickValue(const QPoint& /*point*/)
{
    // The base cell ignores clicks on its value; the drop-down subclasses return true after
    // opening their list.
    return false;
}

void CBCGPGridItem::DoClickButton(const QPoint& /*point*/)
{
    CBCGPGridCtrl* pGrid = GetOwnerList();
    // The list opens only for an enabled cell that belongs to a grid and has at least one option.
    if (pGrid != nullptr && !m_lstOptions.isEmpty() && IsEnabled())
        pGrid->OpenDropDown(this);
}

CBCGPGridCheckItem::CBCGPGridCheckItem(bool bChecked, const CString& strLabel)
{
    // The label is written straight to the display role, because this class's SetValue only
    // changes the check state.
    m_pCell->setFlags(m_pCell->flags() | Qt::ItemIsUserCheckable);
    m_pCell->setData(Qt::DisplayRole, strLabel);
    CBCGPGridCheckItem::SetValue(bChecked);
}

void CBCGPGridCheckItem::SetValue(const QVariant& varValue)
{
    m_pCell->setCheckState(varValue.toBool() ? Qt::Checked : Qt::Unchecked);
}

QVariant CBCGPGridCheckItem::GetValue() const
{
    // A partly checked state reads as false.
    return m_pCell->checkState() == Qt::Checked;
}

CString CBCGPGridCheckItem::GetLabel() const
{
    return m_pCell->data(Qt::DisplayRole).toString();
}
