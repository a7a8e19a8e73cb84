#pragma once
// A world to try the program in, on loopback: a real Dovecot with a few
// source mailboxes, and the fake Exchange server with destination mailboxes
// (archives, public folders, a group), basic login, and the token endpoint
// and Graph of the client id and secret login. It writes a settings file that
// points the program at it, and a state view: a text file listing what each
// destination folder holds. Stand-ins for the two helper programs (shell
// scripts in the world folder, named in the settings file) answer from the
// world's own logins and mailboxes: the directory helper lists its mailboxes
// and its group, the impersonation tool gives a login the impersonation right.
#include "FakeExchange.h"
#include "FakeGraph.h"
#include "FakeHttpsServer.h"
#include "FakeTokenEndpoint.h"

#include <QString>
#include <QStringList>
#include <memory>

class CDovecotServer;

class CTryWorld
{
public:
    CTryWorld();
    ~CTryWorld();
    CTryWorld(const CTryWorld&) = delete;
    CTryWorld& operator=(const CTryWorld&) = delete;

    // Starts both servers and writes the settings file and the first state
    // view into strFolder, which must exist. False with a text on failure.
    bool Start(const QString& strFolder, QString& strError);
    // Stops both servers (also done by the destructor).
    void Stop();

    QString SettingsFile() const;
    QString StateFile() const;
    // What to tell the user: the command that starts strProgram against the
    // world, the servers and the logins.
    QString Instructions(const QString& strProgram) const;

    // Every folder of every destination mailbox, of its archive and of the
    // public folders, with the number of items it holds.
    QString StateText() const;
    // Rewrites the state view when its text changed.
    bool WriteState(QString& strError);
    // Gives the impersonation right to the logins that the impersonation
    // tool stand-in asked for since the last call (the world's program calls
    // this several times a second; the stand-in waits for it).
    void ApplyImpersonationGrants();

private:
    bool StartSource(QString& strError);
    bool StartDestination(QString& strError);
    bool WriteHelperStandIns(QString& strError);
    bool WriteSettings(QString& strError);
    QString DirectoryHelperFile() const;
    QString ImpersonationToolFile() const;
    QString GrantsFolder() const;
    void AppendFolders(const QString& strParentId, const QString& strPath, QString& strText) const;

    QString m_strFolder;
    std::unique_ptr<CDovecotServer> m_pDovecot;
    CFakeHttpsServer m_server;
    std::unique_ptr<CFakeExchange> m_pExchange;
    std::unique_ptr<CFakeTokenEndpoint> m_pTokens;
    std::unique_ptr<CFakeGraph> m_pGraph;
    QString m_strWrittenState;
};
