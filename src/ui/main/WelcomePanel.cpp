/*
 * Builds the welcome panel for one of three screen types: source, destination, or any other value,
 * which acts as mapping. Create makes a hidden child with two full-colour buttons and then calls
 * OnInitDialog, which reads m_nScreenType to label, colour and show them, so the type must already
 * be set. paintEvent draws a picture from GetPicture and, for source and destination, the
 * invitation text beside it. OnSize is reached from OnInitDialog, MoveWindow and resizeEvent, and
 * places the buttons against the right and bottom edges. Clicks go through OnNextStep and
 * OnDownloadSampleCsv to the main window's commands.
 */
#include "WelcomePanel.h"

#include "AppArtwork.h"
#include "ButtonFullColour.h"
#include "MainWindow.h"

#include <QPainter>
#include <QResizeEvent>

namespace {
// The same background colour goes into the palette in Create and into the fill in paintEvent, so
// both paths show one colour.
const QColor kPanelBackground(253, 253, 253);
const QColor kOutline(245, 245, 245);
const QColor kButtonBlue(52, 152, 219);
const QColor kButtonSlate(52, 73, 94);
const QColor kButtonHighlight(231, 76, 60);

// Illustrations drawn in code at the panel's picture sizes.
QPixmap DrawIllustration(int nKind)
{
    // Any kind other than source or destination, including out-of-range values, gets the wide
    // mapping size. The drawing offsets below fit inside these sizes: the mapping arrow tip at x
    // 665 and the right tile ending at x 860 both lie within 981.
    const QSize size = nKind == WelcomeScreenSource        ? QSize(134, 137)
                       : nKind == WelcomeScreenDestination ? QSize(124, 100)
                                                           : QSize(981, 226);
    QPixmap pixmap(size);
    // A transparent start means only the drawn shapes cover the panel when the pixmap is painted.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Draws a rounded rectangle with a flap, made of two lines from just inside the top corners
    // that meet at the centre. It sets its own pen and brush, so callers may leave the painter in
    // any state.
    auto drawEnvelope = [&](const QRect& rect, const QColor& colour) {
        painter.setPen(QPen(colour, 3));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(rect, 6, 6);
        painter.drawLine(rect.topLeft() + QPoint(4, 4), rect.center());
        painter.drawLine(rect.center(), rect.topRight() + QPoint(-4, 4));
    };
    if (nKind == WelcomeScreenSource)
    {
        drawEnvelope(QRect(10, 30, 114, 80), kButtonBlue);
    }
    else if (nKind == WelcomeScreenDestination)
    {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(135, 105, 178));
        // A filled tile with no outline, with a white envelope drawn on top of it.
        painter.drawRoundedRect(QRect(14, 14, 96, 72), 10, 10);
        drawEnvelope(QRect(32, 30, 60, 40), Qt::white);
    }
    else
    {
        drawEnvelope(QRect(120, 50, 180, 126), kButtonBlue);
        // The mapping picture has an envelope on the left, a dashed line from x 340 to 640 at y
        // 113 ending in a triangle whose tip is at 665, and the tile with its envelope on the
        // right.
        painter.setPen(QPen(QColor(189, 195, 199), 6, Qt::DashLine));
        painter.drawLine(340, 113, 640, 113);
        painter.setBrush(QColor(189, 195, 199));
        painter.drawPolygon(QPolygon({QPoint(640, 98), QPoint(665, 113), QPoint(640, 128)}));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(135, 105, 178));
        painter.drawRoundedRect(QRect(690, 40, 170, 146), 16, 16);
        drawEnvelope(QRect(720, 76, 110, 74), Qt::white);
    }
    return pixmap;
}
} // namespace

CWelcomePanel::CWelcomePanel() = default;

bool CWelcomePanel::Create(QWidget* pParent)
{
    setParent(pParent);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kPanelBackground);
    setPalette(palette);
    // A starting size, so that the OnSize call made from OnInitDialog has real dimensions to place
    // the buttons against. MoveWindow or a later resize replaces it.
    resize(494, 291);
    m_btnNextStep = new CButtonFullColour(this);
    m_btnSampleCsv = new CButtonFullColour(this);
    m_btnSampleCsv->setText(QStringLiteral("Download Sample CSV File"));
    // The lambdas ignore the clicked flag and call members that test m_pMainDlg at click time. A
    // null main window makes a click do nothing.
    connect(m_btnNextStep, &QPushButton::clicked, this, [this] { OnNextStep(); });
    connect(m_btnSampleCsv, &QPushButton::clicked, this, [this] { OnDownloadSampleCsv(); });
    // The panel stays hidden until its owner shows it. MoveWindow can still lay it out while it is
    // hidden.
    hide();
    // OnInitDialog has only one return, which is true, so Create always returns true.
    return OnInitDialog();
}

bool CWelcomePanel::OnInitDialog()
{
    // Source and destination share one blue style with an icon and differ only in the label. Every
    // other value, including WelcomeScreenMapping, takes the slate style and shows the sample
    // button.
    switch (m_nScreenType)
    {
    case WelcomeScreenSource:
    case WelcomeScreenDestination:
        m_btnNextStep->setText(m_nScreenType == WelcomeScreenSource ? QStringLiteral("Add") : QStringLiteral("Connect"));
        m_btnNextStep->setIcon(QIcon(GetBoxButtonPixmap(0)));
        m_btnNextStep->m_clrFace = kButtonBlue;
        m_btnNextStep->m_clrFaceHighlighted = kButtonHighlight;
        // The sample button is hidden outside the mapping panel. OnSize still gives it a geometry.
        m_btnSampleCsv->hide();
        break;
    default:
        m_btnNextStep->setText(QStringLiteral("Import from CSV"));
        m_btnNextStep->setToolTip(QStringLiteral("Import mapped source and destination"));
        m_btnNextStep->m_clrFace = kButtonSlate;
        m_btnNextStep->m_clrFaceHighlighted = kButtonHighlight;
        m_btnSampleCsv->m_clrFace = kButtonSlate;
        m_btnSampleCsv->m_clrFaceHighlighted = kButtonHighlight;
        m_btnSampleCsv->setToolTip(QStringLiteral("Download sample CSV file"));
        m_btnSampleCsv->show();
        break;
    }
    // Both buttons are styled whatever the type, so a hidden sample button already has white text
    // and a hand cursor when shown.
    for (CButtonFullColour* pButton : {m_btnNextStep, m_btnSampleCsv})
    {
        QPalette palette = pButton->palette();
        palette.setColor(QPalette::ButtonText, Qt::white);
        pButton->setPalette(palette);
        pButton->setCursor(Qt::PointingHandCursor);
        // Without this, a button inside a dialog parent could become the default button and react
        // to Enter.
        pButton->setAutoDefault(false);
    }
    // Places the buttons for the size set in Create straight away, without waiting for a resize
    // event to reach the panel.
    OnSize(width(), height());
    return true;
}

QString CWelcomePanel::GetInvitationText() const
{
    switch (m_nScreenType)
    {
    case WelcomeScreenSource:
        return QStringLiteral("Add single/multiple IMAP mailbox(es) for migration.");
    case WelcomeScreenDestination:
        return QStringLiteral("Connect Microsoft 365 (Exchange Online), Hosted Exchange or On-Premises Exchange.");
    default:
        // The mapping panel has no text. paintEvent draws no text for it anyway.
        return QString();
    }
}

QPixmap CWelcomePanel::GetPicture() const
{
    // A function-local static, so the three pictures are drawn once, on the first call, and shared
    // by every panel. The array order matches the enum values 0 to 2.
    static const QPixmap pictures[3] = {DrawIllustration(0), DrawIllustration(1), DrawIllustration(2)};
    // qBound clamps the type: -1 picks the source picture and 5 picks the mapping picture.
    return pictures[qBound(0, m_nScreenType, 2)];
}

void CWelcomePanel::paintEvent(QPaintEvent* /*pEvent*/)
{
    QPainter painter(this);
    const int nW = width();
    const int nH = height();
    painter.fillRect(rect(), kPanelBackground);
    painter.setPen(kOutline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, nW - 1 - 1, nH - 1 - 1);

    const QPixmap picture = GetPicture();
    QFont font = painter.font();
    font.setPixelSize(15);
    painter.setFont(font);
    // Source and destination draw the picture slightly faded at a left offset and wrap the text to
    // its right. The mapping picture is drawn at the origin with no text.
    switch (m_nScreenType)
    {
    case WelcomeScreenSource:
        painter.setOpacity(0.9);
        painter.drawPixmap(10, 40, picture);
        painter.setOpacity(1.0);
        painter.setPen(QColor(52, 152, 219));
        // For a 494 by 291 panel and the 134-wide source picture, the text box runs from (166, 80)
        // to (445, 200).
        painter.drawText(QRect(QPoint(picture.width() + 32, 80), QPoint(nW - 1 - 48, nH - 1 - 90)),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, GetInvitationText());
        break;
    case WelcomeScreenDestination:
        painter.setOpacity(0.9);
        painter.drawPixmap(10, 70, picture);
        painter.setOpacity(1.0);
        painter.setPen(QColor(135, 105, 178));
        // For 494 by 291 and the 124-wide destination picture, the box runs from (144, 80) to
        // (463, 200).
        painter.drawText(QRect(QPoint(picture.width() + 20, 80), QPoint(nW - 1 - 30, nH - 1 - 90)),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, GetInvitationText());
        break;
    default:
        painter.drawPixmap(0, 0, picture);
        break;
    }
}

void CWelcomePanel::MoveWindow(const QRect& rect)
{
    setGeometry(rect);
    // OnSize is called directly so the buttons are placed at once, whether or not a resize event
    // arrives now. A second call for the same size gives the same geometry.
    OnSize(rect.width(), rect.height());
}

void CWelcomePanel::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    // Uses the new size carried by the event, the same pair of values MoveWindow passes.
    OnSize(pEvent->size().width(), pEvent->size().height());
}

void CWelcomePanel::OnSize(int cx, int cy)
{
    // Guards any call made before Create has built the buttons. Both buttons are made back to
    // back, so testing one is enough.
    if (!m_btnNextStep)
        return;
    // place takes left, top, right and bottom edges and turns them into a width and height.
    auto place = [](QWidget* pWidget, int nLeft, int nTop, int nRight, int nBottom) {
        pWidget->setGeometry(nLeft, nTop, nRight - nLeft, nBottom - nTop);
    };
    switch (m_nScreenType)
    {
    case WelcomeScreenSource:
        // For 494 by 291, the source button spans x 424 to 484 and y 195 to 215, 20 pixels high
        // and starting 50 below the vertical centre.
        place(m_btnNextStep, cx - 70, cy / 2 + 50, cx - 10, cy / 2 + 70);
        break;
    case WelcomeScreenDestination:
        place(m_btnNextStep, cx - 93, cy / 2 + 50, cx - 10, cy / 2 + 70);
        break;
    default:
        // For 494 by 291, the import button spans x 384 to 484 and y 256 to 276, along the bottom
        // edge.
        place(m_btnNextStep, cx - 110, cy - 35, cx - 10, cy - 15);
        break;
    }
    // The sample button is placed for every type, even when hidden. It is 200 wide and ends 15
    // pixels left of where the import button starts.
    place(m_btnSampleCsv, cx - 325, cy - 35, cx - 125, cy - 15);
}

void CWelcomePanel::OnNextStep()
{
    if (!m_pMainDlg)
        return;
    // Every type other than source and destination, mapping included, triggers the CSV import.
    switch (m_nScreenType)
    {
    case WelcomeScreenSource:
        m_pMainDlg->OnAddSource();
        break;
    case WelcomeScreenDestination:
        m_pMainDlg->OnConnectDestinations();
        break;
    default:
        m_pMainDlg->OnImportMappingCsv();
        break;
    }
}

void CWelcomePanel::OnDownloadSampleCsv()
{
    if (m_pMainDlg)
        m_pMainDlg->OnSampleCsv();
}
