#pragma once
// A real Dovecot IMAP server for tests, run in the foreground with its own
// configuration in a private temporary folder: passwd-file users, Maildir
// mail, a plain and an implicit-TLS port on 127.0.0.1. Stopped by Stop() or
// the destructor.
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class CDovecotServer
{
public:
    CDovecotServer();
    ~CDovecotServer();
    CDovecotServer(const CDovecotServer&) = delete;
    CDovecotServer& operator=(const CDovecotServer&) = delete;

    // True when the dovecot program is installed.
    static bool IsAvailable();

    // Before Start: users and the certificate of the TLS port (PEM files).
    void AddUser(const QString& strLogin, const QString& strPassword);
    void SetCertificate(const QString& strCertFile, const QString& strKeyFile);
    // Before Start: how the users' folders are named. Default: "/" between
    // levels, the user's folders at the top. InboxPrefix: "." between
    // levels, the user's folders below "INBOX.", folders other users share
    // below "shared.<owner>." and public folders below "Public.", with the
    // acl plugin deciding who may see and read what.
    enum class ELayout
    {
        Default,
        InboxPrefix,
    };
    void SetLayout(ELayout nLayout) { m_nLayout = nLayout; }
    ELayout Layout() const { return m_nLayout; }
    // InboxPrefix layout: strOwner's folder (wire name) is shared with
    // strUser with these IMAP ACL rights ("lr": look up and read).
    bool ShareFolder(const QString& strOwner, const QString& strWireName, const QString& strUser,
                     const QString& strRights);
    // InboxPrefix layout: the public folder "Public.<strName>", with these
    // rights for everyone ("l": listed, but not readable).
    bool AddPublicFolder(const QString& strName, const QString& strRights);

    // Before Start: the folder (name as configured, "/" between levels) is
    // listed with this special-use flag, e.g. \Trash.
    void SetSpecialUse(const QString& strName, const QString& strFlag);

    // Before Start: this TLS port instead of a free one (a port that a
    // client's port rules know, such as 993).
    void SetTlsPort(int nPort) { m_nFixedTlsPort = nPort; }

    bool Start(QString& strError);
    void Stop();
    int PlainPort() const { return m_nPlainPort; }
    int TlsPort() const { return m_nTlsPort; }

    // Mail of a user, written straight into its Maildir (before or after
    // Start). Folder names are given as the server lists them (modified
    // UTF-7, the layout's delimiter between levels); "INBOX" is the inbox. Messages get UIDs in
    // the order they are added. AddMessage returns a handle for
    // MessageFlags, or -1 on failure.
    bool AddFolder(const QString& strLogin, const QString& strWireName);
    qint64 AddMessage(const QString& strLogin, const QString& strWireName, const QByteArray& baMessage,
                      bool bSeen = false);
    // Maildir flags ("S" for seen, ...) of a message as Dovecot keeps them
    // in its file name; "" when it has none or the file is gone.
    QString MessageFlags(const QString& strLogin, const QString& strWireName, qint64 nMessage) const;
    // Deletes a message's file, as another client's expunge leaves it: the
    // server drops the message at its next look at the folder.
    bool RemoveMessage(const QString& strLogin, const QString& strWireName, qint64 nMessage);
    // Ends every IMAP connection of a user from the server's side, as a
    // log-out for inactivity does; returns once the server has closed them.
    bool KickUser(const QString& strLogin, QString& strError);
    // Deletes a folder with its mail, or renames it, as another client does
    // while the server runs.
    bool DeleteFolder(const QString& strLogin, const QString& strWireName, QString& strError);
    bool RenameFolder(const QString& strLogin, const QString& strWireName, const QString& strNewWireName,
                      QString& strError);

private:
    QString MaildirOf(const QString& strLogin) const;
    QString FolderDir(const QString& strLogin, const QString& strWireName) const;
    // The file of a message, "" when it is gone.
    QString MessagePath(const QString& strLogin, const QString& strWireName, qint64 nMessage) const;
    bool WriteConfig(QString& strError);
    bool HandOver(const QString& strPath);
    // Runs doveadm against this server; its standard output, or false.
    bool RunDoveadm(const QStringList& listArguments, QByteArray& baOutput, QString& strError) const;

    std::unique_ptr<QTemporaryDir> m_pRoot;
    QProcess m_process;
    QList<QPair<QString, QString>> m_listUsers;
    QString m_strCertFile;
    QString m_strKeyFile;
    QList<QPair<QString, QString>> m_listSpecialUse;
    ELayout m_nLayout = ELayout::Default;
    int m_nPlainPort = 0;
    int m_nTlsPort = 0;
    int m_nFixedTlsPort = 0;
    qint64 m_nNextMessage = 1000000000;
};

// Two loopback ports nobody listens on (for servers started by a program).
bool FindFreePorts(int nCount, QList<int>& listPorts);
// Waits until something accepts connections on 127.0.0.1:nPort; gives up
// early when pServer (the program that should open it) has ended.
bool WaitForPort(int nPort, int nMilliseconds, const QProcess* pServer = nullptr);

// A server for a test suite: the test certificate on its TLS port and the
// given users (login, password), started. Null when Dovecot is not installed;
// null with strError set when it could not be started.
std::unique_ptr<CDovecotServer> StartTestDovecot(const QList<QPair<QString, QString>>& listUsers, QString& strError,
                                                 CDovecotServer::ELayout nLayout = CDovecotServer::ELayout::Default);
