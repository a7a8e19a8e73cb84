/*
 * Renders widgets into images and counts pixels of one colour to check that fonts exist, that the
 * colour button is flat, and that the program style sets the palette and draws combos. It also
 * checks that the page view shows local help and hands web links to a replaceable shell opener.
 */
#include "AppPaths.h"
#include "ButtonFullColour.h"
#include "InfoPageView.h"
#include "ProgramStyle.h"
#include "ShellOpen.h"
#include "TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {
// The image is filled with magenta before rendering, so any pixel the widget leaves unpainted
// stays magenta.
QImage Render(QWidget& widget)
{
    widget.ensurePolished();
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    widget.render(&image);
    return image;
}

// Colours must match exactly, so anti-aliased edge pixels count as other colours.
int CountPixels(const QImage& image, const QColor& colour)
{
    int nCount = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            nCount += image.pixelColor(x, y) == colour;
    return nCount;
}
} // namespace

TEST(Widgets, FontsAreFoundAndTextRenders)
{
    ASSERT_FALSE(QFontDatabase::families().isEmpty()) << "no font family: install a font package";
    QImage image(200, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Quenmarsh"));
    painter.end();
    EXPECT_GT(CountPixels(image, Qt::white), 0);
    // The image has 8000 pixels, so fewer than 7950 white ones means the text drew at least 51.
    EXPECT_LT(CountPixels(image, Qt::white), 200 * 40 - 50) << "the text drew (almost) nothing";
}

TEST(Widgets, ColourButtonIsAFlatFaceInItsColour)
{
    CButtonFullColour button;
    button.resize(120, 30);
    // Face and highlight share one colour, so the checks hold whichever of the two the render
    // uses.
    button.m_clrFace = QColor(10, 120, 200);
    button.m_clrFaceHighlighted = QColor(10, 120, 200);
    const QImage image = Render(button);
    EXPECT_EQ(image.pixelColor(0, 0), button.m_clrFace) << "no border is drawn";
    EXPECT_EQ(image.pixelColor(119, 29), button.m_clrFace);
    // No magenta left means the button painted its whole rectangle.
    EXPECT_EQ(CountPixels(image, Qt::magenta), 0);
}

TEST(Widgets, StyleColoursTooltipsAndTheRestingComboButton)
{
    // QApplication takes ownership of the style, so it is not deleted here.
    auto* pStyle = new CProgramStyle;
    QApplication::setStyle(pStyle);
    EXPECT_EQ(QApplication::palette().color(QPalette::ToolTipBase), QColor(52, 73, 94));
    EXPECT_EQ(QApplication::palette().color(QPalette::ToolTipText), QColor(236, 240, 241));

    QComboBox combo;
    combo.addItem(QStringLiteral("Mailbox"));
    combo.resize(160, 28);
    // More than 20 pixels of this colour show that the style painted the enabled combo itself; the
    // disabled check below expects none.
    EXPECT_GT(CountPixels(Render(combo), QColor(198, 225, 244)), 20);
    combo.setEnabled(false);
    EXPECT_EQ(CountPixels(Render(combo), QColor(198, 225, 244)), 0) << "a disabled combo keeps the base drawing";
}

TEST(Widgets, BrowserHostShowsALocalPageAndHandsWebLinksToTheDesktop)
{
    CTempFolder folder;
    ASSERT_TRUE(folder.WriteFile(QStringLiteral("page.html"),
                                 "<html><body><p>Help text</p><a href=\"https://example.com/help\">web</a></body></html>"));
    CInfoPageView browser;
    browser.ShowLocalPage(folder.FilePath(QStringLiteral("page.html")));
    EXPECT_TRUE(browser.toPlainText().contains(QStringLiteral("Help text")));

    QString strOpened;
    // This opener records the target and reports success, so the click opens nothing on the
    // desktop. The previous opener is put back right after the click.
    const ShellOpener previous = SetShellOpener([&](const QString& strTarget) {
        strOpened = strTarget;
        return true;
    });
    emit browser.anchorClicked(QUrl(QStringLiteral("https://example.com/help")));
    SetShellOpener(previous);
    EXPECT_EQ(strOpened, QStringLiteral("https://example.com/help"));
    // The help text still being there shows that the view did not navigate to the web link.
    EXPECT_TRUE(browser.toPlainText().contains(QStringLiteral("Help text")));

    // Even for a missing file, the source becomes that name in the executable's folder.
    browser.ShowInformationPage(QStringLiteral("NoSuchPage.html"));
    EXPECT_EQ(browser.source(), QUrl::fromLocalFile(GetExecutableFolder() + QStringLiteral("NoSuchPage.html")));
}
