#pragma once
// One cell of a CGrid. The cell's state lives in its table item, so
// that the grid's model (and any reader of it) sees exactly what is shown.
#include <QColor>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QStyleOptionViewItem>
#include <QVariant>

class QPainter;
class QStyledItemDelegate;
class QTableWidgetItem;
class CGrid;
class CGridRow;

// What a cell needs to draw itself: the painter, the view's style options for
// the cell and the delegate that does the default drawing.
// The role under which a table item holds its CGridCell.
constexpr int kGridCellRole = Qt::UserRole + 1;

struct CGridDrawContext
{
    QPainter* pPainter = nullptr;
    QStyleOptionViewItem option;
    const QStyledItemDelegate* pDelegate = nullptr;
    const QWidget* pWidget = nullptr;
};

class CGridCell
{
public:
    explicit CGridCell(const QVariant& varValue = QVariant());
    virtual ~CGridCell();
    CGridCell(const CGridCell&) = delete;
    CGridCell& operator=(const CGridCell&) = delete;

    virtual QVariant GetValue() const;
    virtual void SetValue(const QVariant& varValue);
    // The cell's text as shown: the value as decimal or plain text, or a
    // check-box cell's label.
    virtual QString GetLabel() const;
    QString FormatItem() const { return GetLabel(); }

    // Drop-down list of the cell; a cell with options is changed by choosing.
    void AddOption(const QString& strOption, bool bInsertUnique = true);
    void RemoveAllOptions();
    // Replaces the list at once. The list is shared, not copied, so one list
    // can serve every cell of a long column.
    void SetOptions(const QStringList& lstOptions);
    int GetOptionCount() const;
    QString GetOption(int nIndex) const;
    QStringList GetOptions() const { return m_lstOptions; }

    void AllowEdit(bool bAllow) { m_bAllowEdit = bAllow; }
    bool IsAllowEdit() const { return m_bAllowEdit; }
    void Enable(bool bEnable);
    bool IsEnabled() const;
    void SetTextColor(const QColor& clr);
    QColor GetTextColor() const;
    // Index into the owner grid's image list; -1 for none.
    void SetImage(int nImage);
    int GetImage() const { return m_nImage; }

    bool IsSelected() const;
    CGridRow* GetParentRow() const { return m_pRow; }
    CGrid* GetOwnerList() const;
    void Redraw();

    // Draws the value into rect (the cell's value rectangle).
    virtual void OnDrawValue(CGridDrawContext& dc, const QRect& rect);
    // A click on the value; true when handled.
    virtual bool OnClickValue(const QPoint& point);
    // Opens the drop-down list of a cell that has options.
    void DoClickButton(const QPoint& point);

    QTableWidgetItem* GetCell() const { return m_pCell; }

protected:
    QTableWidgetItem* m_pCell; // owned; lent to the table while the row is in a grid

private:
    friend class CGridRow;
    friend class CGrid;
    void SetParentRow(CGridRow* pRow) { m_pRow = pRow; }
    void ApplyImage();

    CGridRow* m_pRow = nullptr;
    QStringList m_lstOptions;
    bool m_bAllowEdit = true;
    int m_nImage = -1;
};

// A cell with a check box and a text beside it.
class CGridCheckCell : public CGridCell
{
public:
    explicit CGridCheckCell(bool bChecked, const QString& strLabel = QString());

    // The value is the check state (bool); the label stays.
    QVariant GetValue() const override;
    void SetValue(const QVariant& varValue) override;
    QString GetLabel() const override;
};
