// main() of every test program: a Qt application object (with widgets when a
// display platform is set, as for the GUI tests), the TLS defaults, GoogleTest.
#include "AppSettings.h"

#include <QApplication>
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

int main(int argc, char* argv[])
{
    std::unique_ptr<QCoreApplication> pApp;
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        pApp = std::make_unique<QApplication>(argc, argv);
    else
        pApp = std::make_unique<QCoreApplication>(argc, argv);
    QString strError;
    ApplyTlsSettings(strError);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
