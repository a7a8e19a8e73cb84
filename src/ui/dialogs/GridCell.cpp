/*
 * Keeps each cell's state in its own QTableWidgetItem. The value goes under a private role and its
 * text under Qt::DisplayRole, so the table model shows what the cell holds. A pointer back to the
 * cell goes under kGridCellRole, so code that has only the item can reach the cell. Options switch
 * the item's editable flag. The image index is turned into an icon through the owning grid, which
 * the cell reaches through its parent row. The check-box subclass keeps its value as the item's
 * check state and its label as the display text.
 */
#include "GridCell.h"

#include "Grid.h"
#include "GridRow.h"

#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>

namespace
{
// One above kGridCellRole, so the stored value and the back pointer never share a role.
constexpr int ValueRole = Qt::UserRole + 2;
}

CGridCell::CGridCell(const QVariant& varValue) : m_pCell(new QTableWidgetItem)
{
    // The cell's address is stored as an integer; the item is deleted with the cell, so the
    // pointer lives exactly as long as the item does.
    m_pCell->setData(kGridCellRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(this)));
    m_pCell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // The call is qualified, so the base SetValue runs here; a virtual call from a constructor
    // would not reach a subclass anyway.
    CGridCell::SetValue(varValue);
}

CGridCell::~CGridCell()
{
    // The item is deleted with its cell; ReplaceItem takes the item out of the table before it
    // deletes the old cell.
    delete m_pCell;
}

QVariant CGridCell::GetValue() const
{
    return m_pCell->data(ValueRole);
}

void CGridCell::SetValue(const QVariant& varValue)
{
    m_pCell->setData(ValueRole, varValue);
    // The display text is derived from the value, while GetValue returns the variant as given; for
    // example, 42 shows as "42", and an invalid value shows as empty text.
    m_pCell->setData(Qt::DisplayRole, varValue.isValid() ? varValue.toString() : QString());
}

QString CGridCell::GetLabel() const
{
    return m_pCell->data(Qt::DisplayRole).toString();
}

void CGridCell::AddOption(const QString& strOption, bool bInsertUnique)
{
    // With bInsertUnique, a duplicate is dropped silently and the list keeps its insertion order.
    if (bInsertUnique && m_lstOptions.contains(strOption))
        return;
    m_lstOptions.append(strOption);
    // Changed only by choosing from the list (opened by DoClickButton).
    m_pCell->setFlags(m_pCell->flags() | Qt::ItemIsEditable);
}

void CGridCell::RemoveAllOptions()
{
    m_lstOptions.clear();
    m_pCell->setFlags(m_pCell->flags() & ~Qt::ItemIsEditable);
}

void CGridCell::SetOptions(const QStringList& lstOptions)
{
    m_lstOptions = lstOptions;
    const Qt::ItemFlags flags = m_pCell->flags();
    // An empty list makes the cell not editable, as RemoveAllOptions does; any other list makes it
    // editable.
    m_pCell->setFlags(lstOptions.isEmpty() ? (flags & ~Qt::ItemIsEditable) : (flags | Qt::ItemIsEditable));
}

int CGridCell::GetOptionCount() const
{
    return m_lstOptions.size();
}

QString CGridCell::GetOption(int nIndex) const
{
    // An index out of range yields an empty string rather than failing.
    return m_lstOptions.value(nIndex);
}

void CGridCell::Enable(bool bEnable)
{
    Qt::ItemFlags flags = m_pCell->flags();
    m_pCell->setFlags(bEnable ? (flags | Qt::ItemIsEnabled) : (flags & ~Qt::ItemIsEnabled));
}

bool CGridCell::IsEnabled() const
{
    return m_pCell->flags().testFlag(Qt::ItemIsEnabled);
}

void CGridCell::SetTextColor(const QColor& clr)
{
    // An invalid colour clears the role, so the style's own text colour is used again.
    m_pCell->setData(Qt::ForegroundRole, clr.isValid() ? QVariant(clr) : QVariant());
}

QColor CGridCell::GetTextColor() const
{
    return m_pCell->data(Qt::ForegroundRole).value<QColor>();
}

void CGridCell::SetImage(int nImage)
{
    m_nImage = nImage;
    ApplyImage();
}

void CGridCell::ApplyImage()
{
    CGrid* pGrid = GetOwnerList();
    // With no grid to resolve the index, m_nImage is still kept; ReplaceItem calls ApplyImage
    // again once a cell sits in a table.
    if (m_nImage < 0 || pGrid == nullptr)
    {
        // Most cells never had an image: nothing to clear, no change to announce.
        if (m_pCell->data(Qt::DecorationRole).isValid())
            m_pCell->setData(Qt::DecorationRole, QVariant());
    }
    else
        m_pCell->setData(Qt::DecorationRole, pGrid->GetImage(m_nImage));
}

bool CGridCell::IsSelected() const
{
    // An item that is not in any table is never reported as selected.
    return m_pCell->tableWidget() != nullptr && m_pCell->isSelected();
}

CGrid* CGridCell::GetOwnerList() const
{
    return m_pRow != nullptr ? m_pRow->GetOwnerList() : nullptr;
}

void CGridCell::Redraw()
{
    QTableWidget* pTable = m_pCell->tableWidget();
    if (pTable != nullptr)
        pTable->viewport()->update(pTable->visualItemRect(m_pCell));
}

void CGridCell::OnDrawValue(CGridDrawContext& dc, const QRect& rect)
{
    QStyleOptionViewItem option = dc.option;
    option.rect = rect;
    const QColor clrText = GetTextColor();
    if (clrText.isValid())
    {
        // Both colours are set so a selected cell keeps its own text colour.
        option.palette.setColor(QPalette::Text, clrText);
        option.palette.setColor(QPalette::HighlightedText, clrText);
    }
    QStyle* pStyle = dc.pWidget != nullptr ? dc.pWidget->style() : nullptr;
    // Without a widget there is no style, and nothing is drawn.
    if (pStyle != nullptr)
        pStyle->drawControl(QStyle::CE_ItemViewItem, &option, dc.pPainter, dc.pWidget);
}

bool CGridCell::OnClickValue(const QPoint& /*point*/)
{
    return false;
}

void CGridCell::DoClickButton(const QPoint& /*point*/)
{
    CGrid* pGrid = GetOwnerList();
    // The list opens only for a cell that is in a grid, has options and is enabled.
    if (pGrid != nullptr && !m_lstOptions.isEmpty() && IsEnabled())
        pGrid->OpenDropDown(this);
}

CGridCheckCell::CGridCheckCell(bool bChecked, const QString& strLabel)
{
    m_pCell->setFlags(m_pCell->flags() | Qt::ItemIsUserCheckable);
    // The base constructor has already set an empty display text; the label replaces it, and this
    // class's SetValue never touches it.
    m_pCell->setData(Qt::DisplayRole, strLabel);
    CGridCheckCell::SetValue(bChecked);
}

void CGridCheckCell::SetValue(const QVariant& varValue)
{
    m_pCell->setCheckState(varValue.toBool() ? Qt::Checked : Qt::Unchecked);
}

QVariant CGridCheckCell::GetValue() const
{
    // The check state is returned as a bool inside the QVariant.
    return m_pCell->checkState() == Qt::Checked;
}

QString CGridCheckCell::GetLabel() const
{
    return m_pCell->data(Qt::DisplayRole).toString();
}
