#pragma once
// One folder as a LIST answer gives it. Names are Unicode (decoded from
// modified UTF-7); the server's form is made again when the name is sent.
#include <QString>
#include <QStringList>

struct CImapFolderInfo
{
    QString m_strName;          // full name, hierarchy delimiter included
    bool m_bSelectable = true;  // false for \Noselect and \NonExistent
    int m_nTotalMessageCount = 0;
    QStringList m_listAttributes;
};
