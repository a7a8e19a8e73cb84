/*
 * A table widget that shows the run rows read-only, one text per cell, and colours the Status
 * column by its text. Every write, from any thread, goes through SetItemText, which hands the work
 * to the list's thread. There SetItemTextHere creates the cell if needed, sets its text and a
 * tooltip built by ToolTipText, and recolours it through ApplyCellColours. The one-line delegate
 * only changes how a text is painted, never the stored text, so reads and the CSV report keep the
 * line ends.
 */
#include "RunList.h"

#include "DialogSupport.h"
#include "GridColumns.h"
#include "ThreadCall.h"

#include <QHeaderView>
#include <QRegularExpression>
#include <QStyledItemDelegate>

namespace {
// Shows a cell's text on one line: each line end, with the blanks and tabs
// around it, becomes one blank.
class COneLineDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString displayText(const QVariant& value, const QLocale& locale) const override
    {
        // Painted for every visible cell on every repaint: most texts hold
        // no line end and skip the expression.
        QString strText = value.toString();
        if (!strText.contains(QLatin1Char('\n')) && !strText.contains(QLatin1Char('\r')))
            return QStyledItemDelegate::displayText(strText, locale);
        // Blanks and tabs on both sides of a run of line ends are swallowed: "a \r\n\tb" is shown
        // as "a b".
        static const QRegularExpression reLineEnds(QStringLiteral("\\s*[\\r\\n]+\\s*"));
        return QStyledItemDelegate::displayText(strText.replace(reLineEnds, QStringLiteral(" ")), locale);
    }
};

// A cell's tooltip: its text with the tabs that start each line left out
// (error texts indent their further lines with runs of tabs).
QString ToolTipText(const QString& strText)
{
    QString strTip;
    strTip.reserve(strText.size());
    bool bLineStart = true;
    // Tabs are dropped only at a line start; blanks and later tabs stay: "x\n\t\ty" becomes
    // "x\ny".
    for (const QChar ch : strText)
    {
        if (bLineStart && ch == QLatin1Char('\t'))
            continue;
        bLineStart = ch == QLatin1Char('\n') || ch == QLatin1Char('\r');
        strTip += ch;
    }
    return strTip;
}
} // namespace

CRunList::CRunList(QWidget* pParent) : QTableWidget(pParent)
{
    setItemDelegate(new COneLineDelegate(this));
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    // Tab moves on to the window's next control; the arrow keys move between rows.
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

int CRunList::InsertColumn(int nCol, const QString& strHeading, int nWidth)
{
    insertColumn(nCol);
    setHorizontalHeaderItem(nCol, new QTableWidgetItem(strHeading));
    setColumnWidth(nCol, nWidth);
    return nCol;
}

int CRunList::InsertItem(int nItem, const QString& strText)
{
    insertRow(nItem);
    // Only column 0 is filled; the other cells stay without items until written.
    SetItemTextHere(nItem, 0, strText);
    return nItem;
}

int CRunList::GetItemCount() const
{
    return rowCount();
}

int CRunList::GetColumnCount() const
{
    return columnCount();
}

QString CRunList::GetItemText(int nItem, int nSubItem) const
{
    const QTableWidgetItem* pItem = item(nItem, nSubItem);
    return pItem ? pItem->text() : QString();
}

void CRunList::SetItemText(int nItem, int nSubItem, const QString& strText)
{
    // The lambda takes the arguments by reference, which relies on SendToThread returning only
    // after it has run.
    SendToThread(this, [&] { SetItemTextHere(nItem, nSubItem, strText); });
}

void CRunList::SetItemTextHere(int nItem, int nSubItem, const QString& strText)
{
    // Writes outside the table are dropped without notice.
    if (nItem < 0 || nItem >= rowCount() || nSubItem < 0 || nSubItem >= columnCount())
        return;
    QTableWidgetItem* pItem = item(nItem, nSubItem);
    if (!pItem)
    {
        pItem = new QTableWidgetItem;
        setItem(nItem, nSubItem, pItem);
    }
    pItem->setText(strText);
    pItem->setToolTip(PlainTextToolTip(ToolTipText(strText)));
    // Colours are recomputed on every write, since they follow the new text.
    ApplyCellColours(nItem, nSubItem);
}

void CRunList::ApplyCellColours(int nRow, int nColum)
{
    // Called only after the cell has an item, so pItem is not null here.
    QTableWidgetItem* pItem = item(nRow, nColum);
    const QColor clrText = OnGetCellTextColor(nRow, nColum);
    const QColor clrBack = OnGetCellBkColor(nRow, nColum);
    pItem->setForeground(clrText.isValid() ? QBrush(clrText) : QBrush());
    pItem->setBackground(clrBack.isValid() ? QBrush(clrBack) : QBrush());
}

QColor CRunList::OnGetCellTextColor(int nRow, int nColum)
{
    if (nColum != RunListColumnStatus)
        return QColor();
    const QString strText = GetItemText(nRow, nColum);
    // Texts starting with Processing.. match with any suffix appended to them; the other states
    // match exactly, and any other text keeps the default colours.
    if (strText.startsWith(QLatin1String("Processing..")) || strText == QLatin1String("Cancelled") ||
        strText == QLatin1String("Process failed"))
        return QColor(255, 255, 255);
    if (strText == QLatin1String("Pending"))
        return QColor();
    if (strText == QLatin1String("Success"))
        return QColor(255, 255, 255);
    return QColor();
}

QColor CRunList::OnGetCellBkColor(int nRow, int nColum)
{
    if (nColum != RunListColumnStatus)
        return QColor();
    const QString strText = GetItemText(nRow, nColum);
    if (strText.startsWith(QLatin1String("Processing..")))
        return QColor(0, 0, 255);
    if (strText == QLatin1String("Cancelled") || strText == QLatin1String("Process failed"))
        return QColor(231, 76, 60);
    if (strText == QLatin1String("Pending"))
        return QColor(200, 200, 200);
    if (strText == QLatin1String("Success"))
        return QColor(39, 174, 96);
    return QColor();
}
