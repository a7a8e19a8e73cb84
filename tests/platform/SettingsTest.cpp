/*
 * Checks how settings given through CScopedSettings shape lookups and folders. Absent keys give
 * the caller's default, and a value that does not parse as a number does too. The data and marker
 * folders fall back to the executable's folder, and the marker folder follows the data folder. It
 * also checks that ApplyTlsSettings trusts an extra CA file, reports one it cannot read, and drops
 * a CA trusted under earlier settings.
 */
#include "AppPaths.h"
#include "AppSettings.h"
#include "TestCertificates.h"
#include "TestSupport.h"

#include <QSslConfiguration>
#include <gtest/gtest.h>

TEST(Settings, DefaultsWhenKeysAreAbsent)
{
    CScopedSettings settings({});
    EXPECT_EQ(CAppSettings::Value(QStringLiteral("EwsHost"), QStringLiteral("default.example")),
              QStringLiteral("default.example"));
    EXPECT_EQ(CAppSettings::IntValue(QStringLiteral("AnsiCodePage"), 1252), 1252);
    EXPECT_EQ(GetDataFolder(), GetExecutableFolder());
    EXPECT_EQ(GetMarkerFolder(), GetExecutableFolder());
    EXPECT_TRUE(GetExecutableFolder().endsWith(QLatin1Char('/')));
}

TEST(Settings, ConfigFileOverridesFolders)
{
    CTempFolder data;
    CTempFolder markers;
    CScopedSettings settings({{QStringLiteral("DataFolder"), data.Path()},
                              {QStringLiteral("MarkerFolder"), markers.Path()},
                              {QStringLiteral("AnsiCodePage"), QStringLiteral("1251")},
                              {QStringLiteral("BadNumber"), QStringLiteral("x1")}});
    EXPECT_EQ(GetDataFolder(), data.Path());
    // GetMarkerPath is the marker folder followed directly by the name, with nothing added between
    // them.
    EXPECT_EQ(GetMarkerPath(QStringLiteral("SpecialCaseFolder")), markers.Path() + QStringLiteral("SpecialCaseFolder"));
    EXPECT_EQ(CAppSettings::IntValue(QStringLiteral("AnsiCodePage"), 1252), 1251);
    // "x1" does not parse as a number, so the default 7 comes back instead of any part of the
    // value.
    EXPECT_EQ(CAppSettings::IntValue(QStringLiteral("BadNumber"), 7), 7);
}

TEST(Settings, MarkerFolderFollowsTheDataFolder)
{
    CTempFolder data;
    CScopedSettings settings({{QStringLiteral("DataFolder"), data.Path()}});
    // With only DataFolder set, the marker folder is the data folder rather than the executable's
    // folder.
    EXPECT_EQ(GetMarkerFolder(), data.Path());
}

TEST(Settings, ExtraCaFileIsTrustedAndAnUnreadableOneIsReported)
{
    const CTestCertificates& certs = TestCertificates();
    ASSERT_TRUE(certs.bOk) << certs.strError.toStdString();
    QString strError;
    {
        CScopedSettings settings({{QStringLiteral("ExtraCaFile"), certs.strCaFile}});
        ASSERT_TRUE(ApplyTlsSettings(strError)) << strError.toStdString();
        const QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        EXPECT_EQ(config.protocol(), QSsl::TlsV1_2OrLater);
        EXPECT_TRUE(config.caCertificates().contains(QSslCertificate::fromPath(certs.strCaFile).value(0)));
    }
    {
        CScopedSettings settings({{QStringLiteral("ExtraCaFile"), QStringLiteral("/nonexistent/ca.pem")}});
        EXPECT_FALSE(ApplyTlsSettings(strError));
        EXPECT_TRUE(strError.contains(QStringLiteral("/nonexistent/ca.pem")));
        EXPECT_FALSE(QSslConfiguration::defaultConfiguration().caCertificates().contains(
            QSslCertificate::fromPath(certs.strCaFile).value(0)))
            << "a CA of an earlier configuration must not stay trusted";
    }
    // Both scopes have ended here, so the settings are restored; applying TLS again rebuilds the
    // default configuration from them for whatever runs next.
    ApplyTlsSettings(strError);
}
