/*
 * Reads the settings file through one QSettings object that is created on first use and shared
 * behind a mutex. The same file also feeds the TLS setup.
 */
#include "AppSettings.h"

#include "AppPaths.h"

#include <QFile>
#include <QMutex>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <memory>

namespace {
QMutex gSettingsMutex;
std::unique_ptr<QSettings> gpSettings;

QSettings& Settings()
{
    // Created lazily, so the path follows FENWARP_CONFIG as it is at the first read after start-up
    // or after Reload. Callers must hold gSettingsMutex.
    if (!gpSettings)
        gpSettings = std::make_unique<QSettings>(CAppSettings::ConfigFilePath(), QSettings::IniFormat);
    return *gpSettings;
}
} // namespace

QString CAppSettings::ConfigFilePath()
{
    // An empty or unset variable falls back to the executable's folder.
    const QString strEnv = qEnvironmentVariable("FENWARP_CONFIG");
    return strEnv.isEmpty() ? GetExecutableFolder() + QStringLiteral("fenwarp.ini") : strEnv;
}

QString CAppSettings::Value(const QString& strKey, const QString& strDefault)
{
    QMutexLocker lock(&gSettingsMutex);
    return Settings().value(strKey, strDefault).toString();
}

int CAppSettings::IntValue(const QString& strKey, int nDefault)
{
    bool bOk = false;
    // A missing key or a text that is not a whole number gives nDefault; for example "12x" gives
    // the default.
    const int nValue = Value(strKey).toInt(&bOk);
    return bOk ? nValue : nDefault;
}

void CAppSettings::Reload()
{
    QMutexLocker lock(&gSettingsMutex);
    // Only drops the object; the next Value call reopens the file at the path that is current
    // then.
    gpSettings.reset();
}

bool ApplyTlsSettings(QString& strError)
{
    // The system list is captured on the first call only. Repeated calls therefore start from the
    // system authorities and do not pile up extra certificates from earlier calls.
    static const QList<QSslCertificate> listSystemCas = QSslConfiguration::defaultConfiguration().caCertificates();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    QList<QSslCertificate> listCas = listSystemCas;
    bool bOk = true;
    const QString strCaFile = CAppSettings::Value(QStringLiteral("ExtraCaFile"));
    if (!strCaFile.isEmpty()) {
        const QList<QSslCertificate> listExtra = QSslCertificate::fromPath(strCaFile, QSsl::Pem);
        // An unreadable or empty file is reported as a failure. The configuration is still
        // installed with the system authorities alone.
        if (listExtra.isEmpty()) {
            strError = QStringLiteral("The certificate file \"%1\" could not be read.").arg(strCaFile);
            bOk = false;
        }
        listCas += listExtra;
    }
    config.setCaCertificates(listCas);
    QSslConfiguration::setDefaultConfiguration(config);
    return bOk;
}
