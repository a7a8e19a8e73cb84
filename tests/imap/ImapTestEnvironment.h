#pragma once
// What the session and listing tests share: a data folder with DEEP_LOGS
// for the error records, and reading those records back.
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <memory>

class CLoggingDataFolder
{
public:
    // Further settings of the test go in mapSettings (settings scopes do not nest).
    explicit CLoggingDataFolder(QMap<QString, QString> mapSettings = {})
    {
        mapSettings.insert("DataFolder", m_folder.Path());
        m_pSettings = std::make_unique<CScopedSettings>(mapSettings);
        QDir().mkpath(m_folder.Path() + "DEEP_LOGS");
    }
    QString Path() const { return m_folder.Path(); }
    // All deep-log records written so far, as one text.
    QString DeepLog() const
    {
        QString strText;
        QDirIterator it(m_folder.Path() + "DEEP_LOGS", QDir::Files);
        while (it.hasNext())
        {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
            {
                const QByteArray baData = file.readAll();
                strText += QString::fromUtf16(reinterpret_cast<const char16_t*>(baData.constData()), baData.size() / 2);
            }
        }
        return strText;
    }
    void ClearDeepLog() const
    {
        QDir(m_folder.Path() + "DEEP_LOGS").removeRecursively();
        QDir().mkpath(m_folder.Path() + "DEEP_LOGS");
    }

private:
    CTempFolder m_folder;
    std::unique_ptr<CScopedSettings> m_pSettings;
};
