#pragma once
// Reading the grids as their readers do: by a cell's display text.
#include <QList>
#include <QString>

class QAbstractItemModel;

// Display text of a cell; empty when the cell does not exist.
QString GetGridCellText(const QAbstractItemModel* pGrid, int nRow, int nColumn);
// Display texts of one column, row by row.
QList<QString> GetGridColumnTexts(const QAbstractItemModel* pGrid, int nColumn);
