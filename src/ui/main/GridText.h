#pragma once
// Reading the grids as their readers do: by a cell's display text.
#include "MfcTypes.h"

class QAbstractItemModel;

// Display text of a cell; empty when the cell does not exist.
CString GetGridCellText(const QAbstractItemModel* pGrid, int nRow, int nColumn);
// Lower-cases only the ASCII letters A to Z.
CString MakeLowerAscii(CString str);
