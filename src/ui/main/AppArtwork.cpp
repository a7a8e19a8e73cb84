/*
 * Draws the program's small pictures in code on transparent pixmaps, so no image files are needed.
 * Each function paints a fresh pixmap on every call, and callers keep or wrap the result. The two
 * button functions choose a symbol by nKind, and any value outside the listed cases falls to the
 * last drawing. All the pictures share one slate, blue and orange palette defined at the top.
 */
#include "AppArtwork.h"

#include <QPainter>
#include <QPainterPath>

namespace {
const QColor kSlate(52, 73, 94);
const QColor kBlue(52, 152, 219);
const QColor kOrange(230, 126, 34);

QPixmap Blank(int nWidth, int nHeight)
{
    // Filled transparent, so areas left unpainted show the widget behind them.
    QPixmap pixmap(nWidth, nHeight);
    pixmap.fill(Qt::transparent);
    return pixmap;
}
} // namespace

QPixmap GetLogoPixmap()
{
    QPixmap pixmap = Blank(62, 24);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(kBlue);
    painter.setPen(Qt::NoPen);
    // The two circles are each 18 wide, at x 1 to 19 and 11 to 29, so they overlap by 8 pixels and
    // the orange one is drawn over the blue.
    painter.drawEllipse(1, 3, 18, 18);
    painter.setBrush(kOrange);
    painter.drawEllipse(11, 3, 18, 18);
    painter.setPen(kSlate);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(12);
    painter.setFont(font);
    // The text box starts at x 31, just past the circles' right edge at 29, and fills the
    // remaining 31 of the 62 pixels, centred vertically.
    painter.drawText(QRect(31, 0, 31, 24), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("QMH"));
    return pixmap;
}

QPixmap GetAppIconPixmap()
{
    QPixmap pixmap = Blank(32, 32);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(kBlue);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(2, 6, 28, 20, 3, 3);
    painter.setPen(QPen(Qt::white, 2));
    // The two white strokes meet at (16, 18) and form the envelope's flap inside the rounded body.
    painter.drawLine(4, 8, 16, 18);
    painter.drawLine(16, 18, 28, 8);
    return pixmap;
}

QPixmap GetMailboxSymbolPixmap()
{
    QPixmap pixmap = Blank(16, 16);
    QPainter painter(&pixmap);
    painter.setPen(kSlate);
    painter.setBrush(QColor(236, 240, 241));
    painter.drawRect(1, 3, 13, 10);
    painter.drawLine(1, 3, 8, 9);
    painter.drawLine(8, 9, 14, 3);
    return pixmap;
}

QPixmap GetBoxButtonPixmap(int nKind)
{
    QPixmap pixmap = Blank(16, 16);
    QPainter painter(&pixmap);
    // A white 2-pixel pen, so the symbols are visible only on a coloured button face.
    painter.setPen(QPen(Qt::white, 2));
    switch (nKind)
    {
    case 0:
        painter.drawLine(8, 3, 8, 13);
        painter.drawLine(3, 8, 13, 8);
        break;
    case 1:
        painter.drawLine(3, 8, 13, 8);
        break;
    // Any nKind other than 0 or 1, including negatives, draws the cross.
    default:
        painter.drawLine(4, 4, 12, 12);
        painter.drawLine(12, 4, 4, 12);
        break;
    }
    return pixmap;
}

QPixmap GetTopButtonPixmap(int nKind)
{
    QPixmap pixmap = Blank(20, 20);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kSlate, 2));
    switch (nKind)
    {
    case 0: // home
    {
        QPainterPath roof;
        roof.moveTo(2, 10);
        roof.lineTo(10, 3);
        roof.lineTo(18, 10);
        painter.drawPath(roof);
        painter.drawRect(5, 10, 10, 8);
        break;
    }
    case 1: // video
        painter.drawRoundedRect(2, 4, 16, 12, 2, 2);
        painter.setBrush(kSlate);
        painter.drawPolygon(QPolygon({QPoint(8, 7), QPoint(8, 13), QPoint(13, 10)}));
        break;
    case 2: // information
        painter.drawEllipse(2, 2, 16, 16);
        painter.drawLine(10, 9, 10, 14);
        painter.drawPoint(10, 6);
        break;
    // Kind 3 and every other unlisted value draws this headset.
    default: // support
        // Angles are in sixteenths of a degree, so 180 * 16 sweeps half a turn counter-clockwise
        // from 3 o'clock, which gives the upper half of the circle as the headband.
        painter.drawArc(3, 3, 14, 14, 0, 180 * 16);
        painter.drawRect(2, 10, 3, 5);
        painter.drawRect(15, 10, 3, 5);
        break;
    }
    return pixmap;
}
