#pragma once
// One folder as a LIST answer gives it: its id, the name exactly as the
// server sent it (see MailboxIdFromWire), which every command uses, and the
// name decoded for display and paths.
#include <QString>
#include <QStringList>

struct CImapFolderInfo
{
    QString m_strId;            // full name as the server sent it
    QString m_strName;          // full name decoded, hierarchy delimiter included
    bool m_bSelectable = true;  // false for \Noselect and \NonExistent
    int m_nTotalMessageCount = 0;
    QString m_strCountError;    // why the message count could not be read; "" when it was
    QStringList m_listAttributes;
};
