#pragma once
// IMAP4rev1 client over QSslSocket with blocking waits, for worker threads
// (and short checks on the GUI thread). One object is one connection; it
// must be used on the thread that made it.
//
// Security rules: TLS 1.2 or later with the chain and the host name checked;
// a connection never drops to plain text after a TLS failure (the caller
// decides on any retry); every string argument goes out quoted or as a
// literal, so no byte of a name or password can change a command.
#include "ImapFetchedMessage.h"
#include "ImapFolderInfo.h"
#include "ImapNamespaces.h"
#include "ImapReply.h"
#include "ImapResponse.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QSslSocket;
class QThread;
class CImapResponseReader;

class CImapClient
{
public:
    static constexpr int kDefaultConnectTimeout = 30000;
    static constexpr int kDefaultReadTimeout = 60000;
    // A command must be answered within this many read time-outs, plus the
    // time its literal bytes earn as they arrive (CImapResponseReader::
    // SetDeadline), however steadily the server sends. Within that, no byte
    // for one read time-out ends it too.
    static constexpr int kCommandTimeoutFactor = 10;

    CImapClient();
    ~CImapClient();
    CImapClient(const CImapClient&) = delete;
    CImapClient& operator=(const CImapClient&) = delete;

    // Connection settings, read at the next Connect.
    void SetPort(int nPort) { m_nPort = nPort; }
    void SetSsl(bool bSsl) { m_bSsl = bSsl; }
    bool GetSsl() const { return m_bSsl; }
    void SetConnectTimeout(int nMilliseconds) { m_nConnectTimeout = nMilliseconds; }
    void SetReadTimeout(int nMilliseconds);
    int ReadTimeout() const { return m_nReadTimeout; }
    // A flag (gbStop) that, once raised, ends any wait for the server, the
    // connect and TLS handshake included, within a fraction of a second; the
    // command fails and the connection is dropped. Null: no flag. With a
    // flag, a connect runs a local event loop: set one on worker threads only.
    void SetStopFlag(const std::atomic<bool>* pStop);
    // SOCKS5 proxy; strHost may carry a login as "user:password@host"
    // (both parts percent-decoded). An empty host means a direct connection.
    void SetSocks5Proxy(const QString& strHost, int nPort);

    enum class ETlsMode
    {
        None,     // plain text
        Implicit, // TLS from the first byte
        StartTls, // plain greeting, then STARTTLS before anything else
    };
    // The port and TLS mode a connect uses: port 0 means 143; 995 is taken
    // as 993 and 110 as 143; 993 always uses implicit TLS; 143 is plain
    // unless the SSL flag asks for TLS, which it then gets by STARTTLS
    // (never a login in plain text); other ports follow the SSL flag with
    // implicit TLS. Returns false for the mail submission ports 25, 465 and
    // 587, which are refused.
    static bool ResolvePortRules(int nPort, bool bSsl, int& nEffectivePort, ETlsMode& nTlsMode);
    bool WillUseTls() const;

    // Connects and reads the greeting, by the port rules above.
    bool Connect(const QString& strHost, QString& strError);
    // Connects to exactly this port in this TLS mode. A STARTTLS the server
    // refuses ends the connection: what was asked with TLS is never sent
    // without it.
    bool ConnectOnPort(const QString& strHost, int nPort, ETlsMode nTlsMode, QString& strError);
    bool IsEncrypted() const;
    bool Login(const QString& strLogin, const QString& strPassword, QString& strError);
    // LOGOUT (bounded wait) and close. Safe to call in any state. The
    // client forgets its login: it can no longer be reopened.
    void Disconnect();
    bool IsConnected() const;
    bool IsLoggedIn() const { return m_bLoggedIn && IsConnected(); }
    // Whether the server still answers: true when the client is logged in
    // and stays so through a NOOP. A connection the server has closed (a
    // log-out for inactivity) or that no longer answers within the read
    // time-out is dropped here.
    bool IsAlive();
    // Connects again to the host, port and TLS mode of the last connect and
    // logs in again with the last login. For a client that lost its
    // connection; false with the reason when it cannot be opened again.
    bool Reopen(QString& strError);

    // Hierarchy delimiter of the personal namespace ("" for a flat one).
    bool GetDelimiter(QString& strDelimiter, QString& strError);
    // NAMESPACE (RFC 2342). A server that does not know the command leaves
    // namespaces empty and the call still succeeds.
    bool GetNamespaces(CImapNamespaces& namespaces, QString& strError);
    // Folders are named by their ids (CImapFolderInfo::m_strId), the names
    // as the server lists them.
    // One level of the folder tree: the top level when strParent is empty,
    // otherwise the folders directly below strParent. With bWithCounts each
    // selectable folder gets its message count (STATUS MESSAGES); a folder
    // whose STATUS the server refuses is still listed, with the reason in
    // its m_strCountError.
    bool ListFolders(const QString& strParent, bool bWithCounts, QList<CImapFolderInfo>& listFolders, QString& strError);
    // Whether the server lists the folder as one that can be selected; false
    // only when it could not be asked.
    bool FolderExists(const QString& strName, bool& bExists, QString& strError);
    // Attributes of one folder, without its count (LIST alone); false when
    // it does not exist.
    bool FindFolder(const QString& strName, CImapFolderInfo& info, QString& strError);
    // STATUS (MESSAGES) of one folder.
    bool GetMessageCount(const QString& strName, int& nCount, QString& strError);
    // Read-write SELECT; the message count is then GetSelectedMessageCount().
    // A folder that is selected already is not selected again, unless a
    // command failed, the connection was opened again or the server said
    // the selection changed since.
    bool SelectMailbox(const QString& strName, QString& strError);
    QString GetSelectedMailbox() const { return m_strSelected; }
    // Whether strName is selected on the server, as far as is known: a
    // SelectMailbox of it sends nothing.
    bool IsSelectionCurrent(const QString& strName) const
    {
        return m_bSelectionCurrent && m_strSelected == strName && IsLoggedIn();
    }
    qint64 GetSelectedMessageCount() const { return m_nExists; }
    // UIDVALIDITY of the selected folder as the server last reported it,
    // with its SELECT or unasked since; 0 when it reported none.
    quint32 GetUidValidity() const { return m_nUidValidity; }
    // Whether the selected folder now numbers its messages otherwise than
    // under nUidValidity: UIDs taken under it name other messages now, or
    // none (RFC 3501, 2.3.1.1). False while either value is unknown (0).
    bool IsRenumberedSince(quint32 nUidValidity) const;
    // SEARCH ALL (UID SEARCH ALL with bUid) in the selected folder.
    bool Search(bool bUid, QList<quint32>& listIds, QString& strError);
    // FETCH (FLAGS INTERNALDATE BODY[]) of one message by sequence number or,
    // with bUid, by UID. Not a peek: the server marks the message \Seen.
    // With bPeek the body is read by BODY.PEEK[] and the flags stay as they are.
    bool FetchSingle(quint32 nId, bool bUid, CImapFetchedMessage& message, QString& strError, bool bPeek = false);
    // UID STORE +FLAGS.SILENT (\Seen) for these UIDs in the selected folder.
    bool MarkSeen(const QList<quint32>& listUids, QString& strError);

    // Pipelining (RFC 3501, 5.5): each Send... writes the command of the
    // call of the same name and returns at once, without its answer. The
    // answers are read by ReadReplies, or by the next call that waits for an
    // answer of its own, and matched by tag: a server may complete commands
    // in any order. Once done, a reply holds what the call would have
    // returned, and the client is as after that call. Every untagged answer
    // goes to every command awaited: commands sent together must not ask
    // for answers of the same kind.
    //
    // A server may take one command at a time and refuse with BAD one that
    // came before the one before it was answered. Such a command is written
    // again on its own once every command before it is answered, and so is
    // each command written after a SELECT taken again that works on the
    // folder (it may have run on the one selected before); their first
    // answers are dropped. A command that works on the folder is not written
    // again once a SELECT written after it went through: it fails with its
    // refusal. A server may also refuse by closing the connection: one it
    // closed while a command written together with another was awaited counts
    // as a refusal (one closed with one command awaited, or ended here by
    // Stop or a time-out, does not). From
    // the first refusal on, the connection writes each command only once
    // every command before it is answered, Reopen included, until
    // Disconnect.
    using Reply = std::shared_ptr<CImapReply>;
    // Succeeds on any answer: the server is there.
    Reply SendNoop();
    Reply SendFindFolder(const QString& strName);
    // As SelectMailbox: nothing is sent for a folder selected already. A
    // command sent after a NOOP without waiting may not see what the NOOP
    // brought in (a server may run them side by side); one sent after a
    // SELECT does.
    Reply SendSelectMailbox(const QString& strName);
    Reply SendSearch(bool bUid);
    // fnDone, when given, is called once the reply is done, on the thread
    // that reads it; it must not use this client.
    Reply SendMarkSeen(const QList<quint32>& listUids, std::function<void(const CImapReply&)> fnDone = {});
    // Reads until every reply sent is done; false with the reason when the
    // connection failed first (the replies still awaited are then done,
    // unanswered).
    bool ReadReplies(QString& strError);
    // Whether the connection writes one command at a time: its server
    // refused commands written together (above), or WriteOneByOne.
    bool WritesOneByOne() const { return m_bOneByOne; }
    // One command at a time from now until Disconnect: for a new connection
    // of a login whose server refused commands written together before.
    void WriteOneByOne() { m_bOneByOne = true; }

    // Hands the connection to another thread, which uses it from then on.
    // Called on the thread that uses it now, between commands.
    void MoveToThread(QThread* pThread);

    // Text of the last failure of any call above.
    QString LastErrorText() const { return m_strLastError; }

private:
    using UntaggedHandler = std::function<void(const CImapResponse&)>;
    struct CArgument;

    bool Fail(QString& strError, const QString& strText);
    // LIST of one folder by name: its entry, when listed, in the reply's
    // Folder(); with bMustExist a folder not listed fails the command.
    Reply SendListFolder(const QString& strName, bool bMustExist);
    bool ConnectSocket(const QString& strHost, int nPort, bool bTls, QString& strError);
    // Starts the connect or handshake with fnStart and waits until the socket
    // is connected (or encrypted), has failed, the connect time-out has
    // passed or the stop flag is raised; true when ready.
    bool WaitForSocket(bool bEncrypted, const std::function<void()>& fnStart);
    bool IsStopped() const { return m_pStop != nullptr && m_pStop->load(); }
    bool ReadGreeting(QString& strError);
    bool StartTls(const QString& strWhere, QString& strError);
    QString HandshakeFailure(const QString& strWhere, const QString& strTls);
    bool Execute(const QByteArray& baCommand, const QList<CArgument>& listArguments, const QByteArray& baTail,
                 const UntaggedHandler& handler, QString& strError);
    // Writes the command of pReply, which is then awaited (or done, when it
    // could not be sent).
    Reply Send(const QByteArray& baCommand, const QList<CArgument>& listArguments, const QByteArray& baTail,
               Reply pReply);
    void Write(const QByteArray& baCommand, const QList<CArgument>& listArguments, const QByteArray& baTail,
               const Reply& pReply);
    // A refused command, or one written after a refused SELECT, waits to be
    // written again; the next of them is written once nothing is awaited.
    void TakeAgain(const Reply& pReply, const QString& strRefusal);
    void WriteNextAgain();
    // Reads until pReply is done; its result.
    bool Await(const Reply& pReply, QString& strError);
    // Reads one response and hands it to the replies awaited; false (the
    // connection dropped) when it cannot be read.
    bool ReadAndDispatch(QString& strError);
    void Dispatch(const CImapResponse& response);
    void Finish(CImapReply& reply, bool bSucceeded, const QString& strError);
    bool SendLiteral(const QByteArray& baTag, const QByteArray& baValue, const UntaggedHandler& handler, QString& strError);
    bool WriteAll(const QByteArray& baData, QString& strError);
    void HandleCommonUntagged(const CImapResponse& response);
    // Closes the socket; the replies still awaited fail with strReason.
    void DropConnection(const QString& strReason = QStringLiteral("The connection was closed."));

    std::unique_ptr<QSslSocket> m_pSocket;
    std::unique_ptr<CImapResponseReader> m_pReader;
    int m_nPort = 0;
    bool m_bSsl = false;
    int m_nConnectTimeout = kDefaultConnectTimeout;
    int m_nReadTimeout = kDefaultReadTimeout;
    const std::atomic<bool>* m_pStop = nullptr;
    QString m_strProxyHost;
    int m_nProxyPort = 0;
    QString m_strProxyUser;
    QString m_strProxyPassword;

    // What Reopen repeats: the last connect, and the last login that the
    // server accepted (kept until Disconnect).
    QString m_strHost;
    int m_nConnectedPort = 0;
    ETlsMode m_nConnectedTlsMode = ETlsMode::None;
    bool m_bCanReopen = false;
    QString m_strLogin;
    QString m_strPassword;

    bool m_bLoggedIn = false;
    bool m_bLiteralPlus = false;
    quint32 m_nNextTag = 1;
    bool m_bHaveDelimiter = false;
    QString m_strDelimiter;
    QString m_strSelected;
    bool m_bSelectionCurrent = false; // m_strSelected is selected on the server, as far as is known
    qint64 m_nExists = 0;
    quint32 m_nUidValidity = 0;
    QString m_strLastError;
    QList<Reply> m_listPending; // sent, answer not read yet
    QList<Reply> m_listTakeAgain; // refused, to be written again, in the order first written
    bool m_bOneByOne = false; // the server refused commands written together, or WriteOneByOne
    quint64 m_nCommands = 0; // commands sent
    quint64 m_nSelectsWritten = 0;
    quint64 m_nSelectionDone = 0; // m_nSelection of the last SELECT that went through
};
