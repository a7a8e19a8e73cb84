#pragma once
// The run list: a report-view list whose "Status" cells take their colours
// from their text. A cell shows its text on one line, its lines joined by
// blanks and cut at the end where the column is too narrow; its tooltip
// holds the whole text (an error text of several lines among them), each
// line without the tabs that start it, shown as text even where it looks
// like markup (folder names, servers' error pages). Cell
// writes from other threads (the engine's progress text) are carried out on
// the list's own thread, and return when done.
#include <QList>
#include <QString>
#include "MailboxConnection.h"

#include <QColor>
#include <QTableWidget>

class CRunList : public QTableWidget, public CRunListProgress
{
    Q_OBJECT
public:
    explicit CRunList(QWidget* pParent = nullptr);

    int InsertColumn(int nCol, const QString& strHeading, int nWidth);
    // Appends a row when nItem is the row count; returns the row's index.
    int InsertItem(int nItem, const QString& strText);
    int GetItemCount() const;
    int GetColumnCount() const;
    QString GetItemText(int nItem, int nSubItem) const;
    // Any thread.
    void SetItemText(int nItem, int nSubItem, const QString& strText) override;

    // Colours of one cell; an invalid colour means the list's normal one.
    virtual QColor OnGetCellTextColor(int nRow, int nColum);
    virtual QColor OnGetCellBkColor(int nRow, int nColum);

private:
    void SetItemTextHere(int nItem, int nSubItem, const QString& strText);
    void ApplyCellColours(int nRow, int nColum);
};
