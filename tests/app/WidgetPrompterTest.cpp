/*
 * Checks that ShowWidgetMessageBox shows markup-like error text literally, both with the standard
 * buttons and with its own button list.
 */
#include "MessageBox.h"
#include "TestSupport.h"
#include "WidgetPrompter.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

// Error texts carry what servers and folders say; a box shows them as they
// are, never as markup.
TEST(WidgetMessageBox, ShowsItsTextAsText)
{
    // The text mixes a backslash, tags and an ampersand, each of which a rich-text label would
    // change or hide.
    const QString strText = QStringLiteral("Folder INBOX\\<b>Drafts</b> failed: <html><body><h1>Service "
                                           "Unavailable</h1></body></html> & more");
    for (bool bOwnButtons : {false, true}) {
        SCOPED_TRACE(bOwnButtons ? "own buttons" : "standard buttons");
        ST_MESSAGE_BOX box;
        box.strText = strText;
        box.strCaption = QStringLiteral("Caption");
        box.nType = MB_OK | MB_ICONERROR;
        if (bOwnButtons)
            box.listButtons = {{QStringLiteral("Close"), IDOK}};
        QString strShown;
        bool bSeen = false;
        // The box is modal, so this timer is how the test regains control. It polls every 10 ms
        // until a visible QMessageBox exists, reads its label through ShownText, and closes it.
        // The std::function refers to itself so that it can schedule itself again.
        std::function<void()> closeWhenShown = [&] {
            for (QWidget* pWidget : QApplication::topLevelWidgets()) {
                auto* pBox = qobject_cast<QMessageBox*>(pWidget);
                if (pBox == nullptr || !pBox->isVisible())
                    continue;
                if (const auto* pLabel = pBox->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                    strShown = ShownText(pLabel);
                bSeen = true;
                pBox->done(QMessageBox::Ok);
                return;
            }
            QTimer::singleShot(10, closeWhenShown);
        };
        QTimer::singleShot(0, closeWhenShown);
        ShowWidgetMessageBox(box);
        EXPECT_TRUE(bSeen);
        // Compared as std::string, so a failure prints both texts in full.
        EXPECT_EQ(strShown.toStdString(), strText.toStdString());
    }
}
