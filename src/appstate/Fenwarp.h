#pragma once
// The application object: start-up, the mailbox mapping and the run options.
#include "Globals.h"

class CFenwarpApp
{
public:
    // Start routine: returns false when the program must end at once.
    bool InitInstance();
    void UpdateSoftwareName();
    QString GetSoftwareName() const;

    void ResetMapping();
    void AddToMapList(QString strSourceMailbox, QString strSourceKind, QString strDestinationMailbox,
                      QString strDestinationKind);
    static int GetType(const QString& str);
    int GetSourceType(const QString& str) const;
    // Kind of the destination of the pair (source, destination) recorded by
    // the review; a source may share its destination with other sources
    // under another kind. 0 when no pair matches.
    int GetDestType(const QString& strSource, const QString& strDestination) const;

    bool m_bSaveToDefaultFolder = false;
    bool m_bShowGroupOption = false;
    bool m_bRemoveDuplicate = false;
    QString m_strExtraFolder;
    QList<QString> m_ListSourceMailbox;
    QList<int> m_ListSourceType;
    QList<QString> m_ListDestMailbox;
    QList<int> m_ListDestType;

    QString m_pszAppName; // application name, caption of message boxes
};
