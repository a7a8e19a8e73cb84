/*
 * Reads model cells as display text. A null model or an out-of-range row or column gives empty
 * text, so a caller may pass a row of -1 from a failed lookup.
 */
#include "GridText.h"

#include <QAbstractItemModel>

QString GetGridCellText(const QAbstractItemModel* pGrid, int nRow, int nColumn)
{
    if (!pGrid || nRow < 0 || nColumn < 0 || nRow >= pGrid->rowCount() || nColumn >= pGrid->columnCount())
        return QString();
    return pGrid->data(pGrid->index(nRow, nColumn), Qt::DisplayRole).toString();
}

QList<QString> GetGridColumnTexts(const QAbstractItemModel* pGrid, int nColumn)
{
    QList<QString> listTexts;
    // A null model gives an empty list.
    const int nRows = pGrid ? pGrid->rowCount() : 0;
    listTexts.reserve(nRows);
    for (int nRow = 0; nRow < nRows; ++nRow)
        listTexts.append(GetGridCellText(pGrid, nRow, nColumn));
    return listTexts;
}
