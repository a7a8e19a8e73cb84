#pragma once
// The settings file: fenwarp.ini beside the executable, or the file named by
// the environment variable FENWARP_CONFIG. Every key is optional; callers
// pass the built-in default. Keys are plain names in the [General] section.
#include <QString>
#include <QVariant>

class CAppSettings
{
public:
    static QString ConfigFilePath();
    static QString Value(const QString& strKey, const QString& strDefault = QString());
    static int IntValue(const QString& strKey, int nDefault);
    // Reads the file again (tests change FENWARP_CONFIG between cases).
    static void Reload();
};

// Installs the TLS defaults of the program's Qt connections (IMAP): TLS 1.2 or
// later, and the certificate of the ExtraCaFile setting added to the trusted
// authorities. Called once at start-up (and by test programs).
bool ApplyTlsSettings(QString& strError);
