// The IMAP account form's credential check runs off the window's thread: the
// form keeps handling events while the server is slow, and Cancel ends the
// check at once.
#include "DovecotServer.h"
#include "ImapAccountForm.h"
#include "ScriptedImapServer.h"
#include "TestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace
{
void TypeAccount(CImapAccountForm& dlg, int nPort)
{
    QTest::keyClicks(dlg.m_editServer, "127.0.0.1");
    QTest::keyClicks(dlg.m_editLogin, "form@example.test");
    QTest::keyClicks(dlg.m_editPassword, "Secret-1");
    dlg.m_editPort->selectAll();
    QTest::keyClick(dlg.m_editPort, Qt::Key_Delete);
    QTest::keyClicks(dlg.m_editPort, QString::number(nPort));
}
}

TEST(ImapAccountFormCheck, AServerThatNeverAnswersLeavesTheFormLiveAndCancelEndsTheCheck)
{
    // One server takes the connection and never sends its greeting; the other
    // is a TLS-only port reached without SSL, which waits as silently.
    CScriptedImapServer silent([](CScriptedConnection& connection, int) { connection.Stall(120000); });
    ASSERT_TRUE(silent.Start());
    QString strError;
    std::unique_ptr<CDovecotServer> pDovecot = StartTestDovecot({{"form@example.test", "Secret-1"}}, strError);
    ASSERT_TRUE(strError.isEmpty()) << strError.toStdString();
    QList<QPair<const char*, int>> listPorts{{"silent server", silent.Port()}};
    if (pDovecot)
        listPorts.append({"TLS port without SSL", pDovecot->TlsPort()});

    for (const auto& [chCase, nPort] : listPorts)
    {
        SCOPED_TRACE(chCase);
        CScopedPrompter prompter;
        CImapAccountForm dlg;
        dlg.show();
        TypeAccount(dlg, nPort);
        int nTicks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&nTicks] { ++nTicks; });
        ticker.start(20);
        QSignalSpy spy(&dlg, &CImapAccountForm::CheckFinished);
        QTest::mouseClick(dlg.m_btnAdd, Qt::LeftButton);

        // The click came back while the server keeps silent: the form runs its
        // events, shows what it does and takes no second "Add".
        EXPECT_TRUE(prompter.Boxes().isEmpty());
        EXPECT_TRUE(dlg.IsChecking());
        ASSERT_TRUE(QTest::qWaitFor([&] { return nTicks >= 5; }, 5000));
        EXPECT_TRUE(dlg.m_staticChecking->isVisible());
        EXPECT_TRUE(dlg.m_staticChecking->text().contains("127.0.0.1")) << dlg.m_staticChecking->text().toStdString();
        EXPECT_FALSE(dlg.m_btnAdd->isEnabled());
        EXPECT_FALSE(dlg.m_editPassword->isEnabled());
        EXPECT_TRUE(dlg.m_btnCancel->isEnabled());

        // Cancel closes the form at once and the check ends soon after,
        // without a message.
        QTest::mouseClick(dlg.m_btnCancel, Qt::LeftButton);
        EXPECT_EQ(dlg.result(), IDCANCEL);
        EXPECT_FALSE(dlg.isVisible());
        ASSERT_TRUE(spy.count() > 0 || spy.wait(10000));
        EXPECT_TRUE(prompter.Boxes().isEmpty());
        EXPECT_FALSE(dlg.IsChecking());
    }
    silent.Stop();
}
