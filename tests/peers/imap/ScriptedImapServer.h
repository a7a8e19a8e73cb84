#pragma once
// A small IMAP server for the faults a real one will not make on demand.
// Each accepted connection runs the test's script on the server's own thread
// with blocking socket calls; the script reads the client's commands and
// answers whatever the test needs (drops, stalls, NO/BAD, odd replies).
#include <QByteArray>
#include <QList>
#include <atomic>
#include <functional>
#include <thread>

// One command as the client sent it: tag, name (upper-case, "UID FETCH" for
// UID commands) and arguments with quoting and literals undone.
struct ST_IMAP_COMMAND
{
    QByteArray baTag;
    QByteArray baName;
    QList<QByteArray> listArguments;
    QByteArray baRaw; // the command line(s) as received, literals included
};

class CScriptedConnection
{
public:
    CScriptedConnection(int nSocket, const std::atomic<bool>& bStopping);
    // Next command; false when the client closed or the server stops.
    bool ReadCommand(ST_IMAP_COMMAND& command);
    bool Send(const QByteArray& baData);
    // Waits up to nMilliseconds, ending early when the server stops.
    void Stall(int nMilliseconds);
    // Whether the client sends anything within nMilliseconds (or has sent
    // something not read yet); what came stays for ReadCommand.
    bool HasInput(int nMilliseconds);
    void Close();

private:
    bool ReadLine(QByteArray& baLine);
    bool ReadBytes(qsizetype nSize, QByteArray& baData);
    bool Fill();

    int m_nSocket;
    const std::atomic<bool>& m_bStopping;
    QByteArray m_baBuffer;
};

class CScriptedImapServer
{
public:
    // nConnection counts the accepted connections from 0.
    using Script = std::function<void(CScriptedConnection& connection, int nConnection)>;

    explicit CScriptedImapServer(Script script);
    ~CScriptedImapServer();
    bool Start();
    void Stop();
    int Port() const { return m_nPort; }
    int ConnectionCount() const { return m_nConnections; }

private:
    void Run();

    Script m_script;
    int m_nListen = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bStopping{false};
    std::atomic<int> m_nConnections{0};
    std::thread m_thread;
};

// The usual answers: greeting, then LOGIN, SELECT (nExists messages),
// LIST, STATUS, SEARCH, FETCH, NOOP and LOGOUT, each overridable by hook;
// a hook returns true when it answered the command itself.
struct ST_SCRIPTED_MAILBOX
{
    int nExists = 0;
    quint32 nUidValidity = 1; // reported by SELECT
    std::function<QByteArray(int nSequence)> fnMessage; // body of a message
    std::function<bool(CScriptedConnection&, const ST_IMAP_COMMAND&)> fnHook;
    // As a server that takes one command at a time: a command that comes in
    // before the one before it is answered gets "BAD Command received before
    // the previous one completed". Each refusing command counts one here.
    std::atomic<int>* pRefusingCommands = nullptr;
    // As a server that takes one command at a time and closes the
    // connection when a command comes in before the one before it is
    // answered: at once, or after answering that one with
    // bAnswerBeforeClosing. Each close counts one here.
    std::atomic<int>* pClosingOnCommandsTogether = nullptr;
    bool bAnswerBeforeClosing = false;
};
void ServeMailbox(CScriptedConnection& connection, const ST_SCRIPTED_MAILBOX& mailbox);
