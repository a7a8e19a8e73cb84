#pragma once
// The namespaces of an IMAP account (NAMESPACE, RFC 2342): the user's own
// folders, other users' folders and shared folders, each a list of prefixes
// with their hierarchy delimiters.
#include <QList>
#include <QString>

struct CImapNamespace
{
    QString m_strPrefix;    // as the server sent it (a folder id), e.g. "INBOX." or "shared/"
    QString m_strDelimiter; // "" for a flat namespace
};

struct CImapNamespaces
{
    QList<CImapNamespace> m_listPersonal;
    QList<CImapNamespace> m_listOtherUsers;
    QList<CImapNamespace> m_listShared;

    bool IsEmpty() const { return m_listPersonal.isEmpty() && m_listOtherUsers.isEmpty() && m_listShared.isEmpty(); }
    // True when the folder with this id belongs to the user's own folders:
    // INBOX, or a folder whose longest matching prefix (or the prefix's own
    // folder, "INBOX" for "INBOX.") is a personal one. A folder that no
    // prefix matches, and every folder when the server named no namespace,
    // counts as the user's own.
    bool IsPersonal(const QString& strId) const;
};
