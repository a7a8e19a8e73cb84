/*
 * Builds a set of certificates once per process with the openssl command: two self-signed CAs and
 * three server certificates, all in one temporary folder. RunOpenssl runs each command with that
 * folder as its working directory, so the bare file names in the arguments resolve there, and it
 * turns any failure into a message. MakeAll stops at the first failure and returns bOk false with
 * that message and empty paths. TestCertificates keeps the result in a function-local static, so
 * the commands run at most once and every caller sees the same paths or the same error.
 */
#include "TestCertificates.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Allows 30 s to start and 60 s to finish. A process that does not start, times out or exits
// non-zero yields false, with the arguments and openssl's standard error in strError.
bool RunOpenssl(const QString& strFolder, const QStringList& listArgs, QString& strError)
{
    QProcess process;
    process.setWorkingDirectory(strFolder);
    process.start(QStringLiteral("openssl"), listArgs);
    if (!process.waitForStarted(30000) || !process.waitForFinished(60000) || process.exitCode() != 0) {
        strError = QStringLiteral("openssl %1 failed: %2")
                       .arg(listArgs.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    return true;
}

// Makes a self-signed CA with an unencrypted RSA 2048 key, valid 30 days, whose CN is strName and
// whose extensions allow it to sign certificates. For example, "testca" writes testca.key and
// testca.pem.
bool MakeCa(const QString& strFolder, const QString& strName, QString& strError)
{
    return RunOpenssl(strFolder,
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("30"), QStringLiteral("-subj"), QStringLiteral("/CN=%1").arg(strName),
                       QStringLiteral("-keyout"), strName + QStringLiteral(".key"), QStringLiteral("-out"),
                       strName + QStringLiteral(".pem"), QStringLiteral("-addext"),
                       QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                       QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                      strError);
}

// Writes <name>.ext, then makes a key and request, then has the CA sign them into <name>.pem. The
// signing step reads the CA's .pem and .key, so MakeCa for strCa must already have succeeded.
// -CAcreateserial creates the serial file on first use.
bool MakeServerCert(const QString& strFolder, const QString& strCa, const QString& strName, const QString& strSan,
                    QString& strError)
{
    const QString strExtFile = strName + QStringLiteral(".ext");
    // The file is opened by its full path here, but openssl is given the bare name, which resolves
    // against its working directory.
    QFile ext(strFolder + QLatin1Char('/') + strExtFile);
    if (!ext.open(QIODevice::WriteOnly)) {
        strError = ext.errorString();
        return false;
    }
    ext.write(QStringLiteral("subjectAltName=%1\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
                  .arg(strSan)
                  .toUtf8());
    // Closing flushes the extensions to disk before openssl reads them.
    ext.close();
    return RunOpenssl(strFolder,
                      {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                       QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=%1").arg(strName),
                       QStringLiteral("-keyout"), strName + QStringLiteral(".key"), QStringLiteral("-out"),
                       strName + QStringLiteral(".csr")},
                      strError) &&
           RunOpenssl(strFolder,
                      {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                       strName + QStringLiteral(".csr"), QStringLiteral("-CA"), strCa + QStringLiteral(".pem"),
                       QStringLiteral("-CAkey"), strCa + QStringLiteral(".key"), QStringLiteral("-CAcreateserial"),
                       QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-extfile"), strExtFile,
                       QStringLiteral("-out"), strName + QStringLiteral(".pem")},
                      strError);
}

CTestCertificates MakeAll()
{
    // Static so that the folder and its files last for the whole program; a local QTemporaryDir
    // would delete them on return while the paths are still in use.
    static QTemporaryDir dir;
    CTestCertificates certs;
    const QString strFolder = dir.path();
    const QString strBase = strFolder + QLatin1Char('/');
    if (!dir.isValid()) {
        certs.strError = QStringLiteral("no temporary folder for the test certificates");
        return certs;
    }
    // The CAs come first because each server certificate is signed by one of them. The || stops at
    // the first failure and leaves its message in strError.
    if (!MakeCa(strFolder, QStringLiteral("testca"), certs.strError) ||
        !MakeCa(strFolder, QStringLiteral("untrustedca"), certs.strError) ||
        !MakeServerCert(strFolder, QStringLiteral("testca"), QStringLiteral("localhost"),
                        QStringLiteral("DNS:localhost,IP:127.0.0.1"), certs.strError) ||
        !MakeServerCert(strFolder, QStringLiteral("testca"), QStringLiteral("wronghost"),
                        QStringLiteral("DNS:wrong.example"), certs.strError) ||
        !MakeServerCert(strFolder, QStringLiteral("untrustedca"), QStringLiteral("untrusted"),
                        QStringLiteral("DNS:localhost,IP:127.0.0.1"), certs.strError))
        return certs;
    // The paths are filled only once every command has succeeded.
    certs.strCaFile = strBase + QStringLiteral("testca.pem");
    certs.strServerCert = strBase + QStringLiteral("localhost.pem");
    certs.strServerKey = strBase + QStringLiteral("localhost.key");
    certs.strWrongHostCert = strBase + QStringLiteral("wronghost.pem");
    certs.strWrongHostKey = strBase + QStringLiteral("wronghost.key");
    certs.strUntrustedServerCert = strBase + QStringLiteral("untrusted.pem");
    certs.strUntrustedServerKey = strBase + QStringLiteral("untrusted.key");
    certs.bOk = true;
    return certs;
}

} // namespace

const CTestCertificates& TestCertificates()
{
    // C++ initializes a function-local static once, even when several threads make the first call
    // together.
    static const CTestCertificates certs = MakeAll();
    return certs;
}
