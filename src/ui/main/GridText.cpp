#include "GridText.h"

#include <QAbstractItemModel>

CString GetGridCellText(const QAbstractItemModel* pGrid, int nRow, int nColumn)
{
    if (!pGrid || nRow < 0 || nColumn < 0 || nRow >= pGrid->rowCount() || nColumn >= pGrid->columnCount())
        return CString();
    return pGrid->data(pGrid->index(nRow, nColumn), Qt::DisplayRole).toString();
}

CString MakeLowerAscii(CString str)
{
    for (QChar& ch : str)
    {
        if (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'))
            ch = QChar(ch.unicode() + ('a' - 'A'));
    }
    return str;
}
