#pragma once
// The program's small pictures, drawn in code: logo, application icon and
// the 16 x 16 symbols of the buttons and grids.
#include <QPixmap>

QPixmap GetLogoPixmap();
QPixmap GetAppIconPixmap();
QPixmap GetMailboxSymbolPixmap();
// nKind: 0 add, 1 remove selected, 2 remove all.
QPixmap GetBoxButtonPixmap(int nKind);
// nKind: 0 home, 1 video, 2 information, 3 support; 20 x 20.
QPixmap GetTopButtonPixmap(int nKind);
