/*
 * Speaks IMAP over a QSslSocket, with a CImapResponseReader turning the byte stream into
 * responses. Each command becomes a shared CImapReply: Send writes it with a fresh tag and appends
 * it to m_listPending, and Dispatch matches each tagged answer to it by tag, while every untagged
 * answer goes to the handler of each awaited reply. Several commands can be in flight at once; a
 * server that answers BAD to a command written alongside others, or that closes on it, switches
 * the session to one command at a time, and such replies move to m_listTakeAgain to be written
 * again in their original order. The blocking calls (Execute, Search, FetchSingle and the like)
 * are Send followed by Await, and the Send... forms let a caller queue several commands before
 * reading. The expected order is Connect, Login, then SelectMailbox before Search, FetchSingle or
 * MarkSeen; DropConnection resets the session state and ends every awaited reply with an error.
 */
#include "ImapClient.h"

#include "ImapResponseReader.h"
#include "ModifiedUtf7.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <climits>

namespace
{
// Upper bound in milliseconds on the read time-out used while Disconnect waits for the LOGOUT
// answer: qMin(read time-out, 5000).
constexpr int kLogoutTimeout = 5000;
// How often a connect or a write that can be stopped looks at the stop flag.
constexpr int kConnectStopPollMs = 100;
// 512 KiB limit on the socket's read buffer, set in ConnectSocket.
constexpr qint64 kSocketBufferSize = 512 * 1024;

// A string argument goes out quoted when every byte allows it, otherwise as
// a literal (CR, LF, 8-bit bytes, or a very long text).
bool CanBeQuoted(const QByteArray& baValue)
{
    // Anything over 1000 bytes goes as a literal: a 1001-byte ASCII value yields false here.
    if (baValue.size() > 1000)
        return false;
    for (char ch : baValue)
    {
        const uchar uch = uchar(ch);
        // The byte is taken as unsigned so that 8-bit bytes compare as 0x80 and above rather than
        // as negative chars. NUL is not tested here; Write tests it separately, and SendLiteral
        // refuses it.
        if (uch == '\r' || uch == '\n' || uch >= 0x80)
            return false;
    }
    return true;
}

QByteArray Quote(const QByteArray& baValue)
{
    QByteArray baOut;
    // Reserves room for the two quote marks only; each escape still grows the array.
    baOut.reserve(baValue.size() + 2);
    baOut.append('"');
    for (char ch : baValue)
    {
        // Only the quote mark and the backslash are escaped, so a"b becomes "a\"b".
        if (ch == '"' || ch == '\\')
            baOut.append('\\');
        baOut.append(ch);
    }
    baOut.append('"');
    return baOut;
}

bool HasCapability(const QByteArray& baText, const char* chName)
{
    // Square brackets become spaces, so the words of a response code such as "[CAPABILITY
    // IMAP4rev1 LITERAL+] ready" split apart and LITERAL+ is found. The text is uppercased but
    // chName is not, so callers pass it in upper case.
    const QList<QByteArray> listWords = baText.toUpper().replace('[', ' ').replace(']', ' ').split(' ');
    return listWords.contains(QByteArray(chName));
}

// Commands that work on the selected folder.
bool WorksOnSelectedFolder(const QByteArray& baCommand)
{
    // The suffix test takes in both the plain and the UID forms of SEARCH and FETCH; STORE counts
    // only as "UID STORE", the form SendMarkSeen writes. Send uses this to record which SELECT
    // such a command follows.
    return baCommand.endsWith("SEARCH") || baCommand.endsWith("FETCH") || baCommand == "UID STORE";
}

QString ServerText(const CImapResponse& response)
{
    // Prefers the server's own words; a status answer with no text falls back to its status word,
    // for example "NO".
    const QByteArray baText = response.m_baText.trimmed();
    if (!baText.isEmpty())
        return QString::fromUtf8(baText);
    return response.IsStatus() ? QString::fromLatin1(response.m_baStatus) : QString("unexpected answer from the server");
}
} // namespace

// One command argument. An atom is written exactly as given; a string is quoted or sent as a
// literal by Write. Mailbox turns a folder id into its wire form.
struct CImapClient::CArgument
{
    QByteArray m_baValue;
    bool m_bAtom = false;

    static CArgument Atom(const QByteArray& baValue) { return {baValue, true}; }
    static CArgument String(const QByteArray& baValue) { return {baValue, false}; }
    static CArgument Mailbox(const QString& strId) { return {MailboxIdToWire(strId), false}; }
};

CImapClient::CImapClient() = default;

CImapClient::~CImapClient()
{
    // Sends LOGOUT if still connected, then drops the socket.
    Disconnect();
}

void CImapClient::SetReadTimeout(int nMilliseconds)
{
    // Kept for readers that ConnectSocket creates later, and passed on to the current reader.
    m_nReadTimeout = nMilliseconds;
    if (m_pReader)
        m_pReader->SetReadTimeout(nMilliseconds);
}

void CImapClient::SetStopFlag(const std::atomic<bool>* pStop)
{
    // Only the pointer is kept; the flag it points to is read each time IsStopped is asked, and
    // each new reader receives the same pointer.
    m_pStop = pStop;
    if (m_pReader)
        m_pReader->SetStopFlag(pStop);
}

void CImapClient::SetSocks5Proxy(const QString& strHost, int nPort)
{
    m_strProxyHost = strHost.trimmed();
    m_nProxyPort = nPort;
    m_strProxyUser.clear();
    m_strProxyPassword.clear();
    // The login part ends at the last '@', so an '@' inside the user or the password may stand
    // unencoded, while the user ends at the first ':'. Example: "bob%40x:pa:ss@proxy" gives host
    // "proxy", user "bob@x" and password "pa:ss".
    const qsizetype nAt = m_strProxyHost.lastIndexOf('@');
    if (nAt >= 0)
    {
        const QString strLogin = m_strProxyHost.left(nAt);
        m_strProxyHost = m_strProxyHost.mid(nAt + 1);
        const qsizetype nColon = strLogin.indexOf(':');
        m_strProxyUser = QUrl::fromPercentEncoding(strLogin.left(nColon < 0 ? strLogin.size() : nColon).toUtf8());
        if (nColon >= 0)
            m_strProxyPassword = QUrl::fromPercentEncoding(strLogin.mid(nColon + 1).toUtf8());
    }
}

bool CImapClient::ResolvePortRules(int nPort, bool bSsl, int& nEffectivePort, ETlsMode& nTlsMode)
{
    // Port 0 means 143, and the POP3 ports are mapped to their IMAP counterparts (995 to 993, 110
    // to 143). 993 is implicit TLS whatever bSsl says; 143 with bSsl means STARTTLS; any other
    // port uses implicit TLS only with bSsl. Example: 110 with bSsl gives 143 and StartTls. The
    // result is false for the mail submission ports 25, 465 and 587.
    nEffectivePort = nPort == 0 ? 143 : nPort;
    if (nEffectivePort == 995)
        nEffectivePort = 993;
    else if (nEffectivePort == 110)
        nEffectivePort = 143;
    nTlsMode = bSsl ? ETlsMode::Implicit : ETlsMode::None;
    if (nEffectivePort == 993)
        nTlsMode = ETlsMode::Implicit;
    else if (nEffectivePort == 143)
        nTlsMode = bSsl ? ETlsMode::StartTls : ETlsMode::None;
    return nEffectivePort != 25 && nEffectivePort != 465 && nEffectivePort != 587;
}

bool CImapClient::WillUseTls() const
{
    // Applies the same port rules to the configured port and TLS choice, without connecting.
    int nPort = 0;
    ETlsMode nTlsMode = ETlsMode::None;
    ResolvePortRules(m_nPort, m_bSsl, nPort, nTlsMode);
    return nTlsMode != ETlsMode::None;
}

bool CImapClient::IsEncrypted() const
{
    return IsConnected() && m_pSocket->isEncrypted();
}

// Records the text both for the caller and as the last error, and returns false so that callers
// can write return Fail(...).
bool CImapClient::Fail(QString& strError, const QString& strText)
{
    // After a failure the server's idea of the selected folder is not known
    // for sure: the next SELECT goes out.
    m_bSelectionCurrent = false;
    strError = strText;
    m_strLastError = strText;
    return false;
}

bool CImapClient::IsConnected() const
{
    return m_pSocket && m_pSocket->state() == QAbstractSocket::ConnectedState;
}

void CImapClient::DropConnection(const QString& strReason)
{
    // A server that takes one command at a time may refuse the next one by
    // closing the connection. A connection ended here (Stop, a time-out)
    // says nothing of the kind.
    const bool bClosedByServer = m_pSocket && m_pSocket->state() != QAbstractSocket::ConnectedState;
    // Once set, the one-at-a-time mode survives this drop; only Disconnect clears it.
    m_bOneByOne = m_bOneByOne || (bClosedByServer && std::any_of(m_listPending.cbegin(), m_listPending.cend(),
                                                                 [](const Reply& pReply) {
                                                                     return pReply->m_bWrittenTogether;
                                                                 }));
    if (m_pSocket)
    {
        // The reader was built on *m_pSocket, so it is destroyed before the socket it reads from.
        m_pSocket->abort();
        m_pReader.reset();
        m_pSocket.reset();
    }
    // Everything known about the session belongs to this connection; a new one starts from a
    // PREAUTH or LOGIN and a fresh SELECT.
    m_bLoggedIn = false;
    m_bHaveDelimiter = false;
    m_strDelimiter.clear();
    m_strSelected.clear();
    m_bSelectionCurrent = false;
    m_nExists = 0;
    m_nUidValidity = 0;
    // The lists are emptied before any reply is finished, so an m_fnDone callback that sends again
    // meets an empty state, is refused as not connected, and cannot change the loop below.
    QList<Reply> listPending;
    listPending.swap(m_listPending);
    listPending.append(m_listTakeAgain);
    m_listTakeAgain.clear();
    for (const Reply& pReply : listPending)
        Finish(*pReply, false, QString("%1 failed: %2").arg(pReply->m_strName, strReason));
}

bool CImapClient::Connect(const QString& strHost, QString& strError)
{
    int nPort = 0;
    ETlsMode nTlsMode = ETlsMode::None;
    // A submission port is refused before any socket is made; whatever connection was open before
    // is closed as well.
    if (!ResolvePortRules(m_nPort, m_bSsl, nPort, nTlsMode))
    {
        DropConnection();
        return Fail(strError, QString("Port %1 is a mail submission port, not an IMAP port.").arg(nPort));
    }
    return ConnectOnPort(strHost, nPort, nTlsMode, strError);
}

bool CImapClient::ConnectOnPort(const QString& strHost, int nPort, ETlsMode nTlsMode, QString& strError)
{
    // The earlier connection goes first, so a reconnect starts from cleared session state.
    DropConnection();
    if (strHost.trimmed().isEmpty())
        return Fail(strError, "No IMAP server name was given.");
    // After Stop nothing is opened: not even a connection that would be
    // dropped again at once.
    if (IsStopped())
        return Fail(strError, CImapResponseReader::kStoppedText);
    // Host, resolved port and TLS mode are kept for Reopen.
    m_strHost = strHost;
    m_nConnectedPort = nPort;
    m_nConnectedTlsMode = nTlsMode;
    const QString strWhere = QString("%1:%2").arg(strHost.trimmed()).arg(nPort);
    // The steps stop at the first failure: socket, then greeting, then STARTTLS only when that
    // mode was chosen.
    return ConnectSocket(strHost.trimmed(), nPort, nTlsMode == ETlsMode::Implicit, strError) &&
           ReadGreeting(strError) && (nTlsMode != ETlsMode::StartTls || StartTls(strWhere, strError));
}

bool CImapClient::StartTls(const QString& strWhere, QString& strError)
{
    const QString strRefused = QString("TLS was asked for, but %1 did not start it (%2). The password was not sent.");
    // A PREAUTH greeting means the server logged in over the plain connection; since Login comes
    // only after StartTls, refusing here means no password has been sent.
    if (m_bLoggedIn)
    {
        DropConnection();
        return Fail(strError, strRefused.arg(strWhere, "the server logged in before TLS"));
    }
    QString strCommandError;
    if (!Execute("STARTTLS", {}, {}, {}, strCommandError))
    {
        DropConnection();
        return Fail(strError, strRefused.arg(strWhere, strCommandError));
    }
    // Anything the server sent after its OK came before the encryption and
    // could pose as a reply inside it.
    if (m_pSocket->bytesAvailable() > 0)
    {
        DropConnection();
        return Fail(strError, strRefused.arg(strWhere, "the server sent data before the TLS handshake"));
    }
    // Starts the handshake on the connection already open and waits until it is encrypted, as
    // ConnectSocket does for implicit TLS.
    if (!WaitForSocket(true, [this] { m_pSocket->startClientEncryption(); }))
        return Fail(strError, HandshakeFailure(strWhere, " (STARTTLS)"));
    // Capabilities announced before TLS are not trusted.
    m_bLiteralPlus = false;
    return true;
}

QString CImapClient::HandshakeFailure(const QString& strWhere, const QString& strTls)
{
    QString strReason;
    // The handshake errors are read before DropConnection destroys the socket.
    const QList<QSslError> listSslErrors = m_pSocket->sslHandshakeErrors();
    // The reasons are tried in order: a stop, rejected certificates, a time-out (with a connect
    // time-out of 2500 the integer division reports 2 seconds), and otherwise the socket's own
    // error text.
    if (IsStopped())
        strReason = CImapResponseReader::kStoppedText;
    else if (!listSslErrors.isEmpty())
    {
        QStringList listTexts;
        for (const QSslError& error : listSslErrors)
            listTexts.append(error.errorString());
        strReason = "The server's certificate was not accepted: " + listTexts.join("; ");
    }
    else if (m_pSocket->error() == QAbstractSocket::SocketTimeoutError || m_pSocket->error() == QAbstractSocket::UnknownSocketError)
        strReason = QString("No connection within %1 seconds.").arg(m_nConnectTimeout / 1000);
    else
        strReason = m_pSocket->errorString();
    DropConnection();
    return QString("Cannot connect to %1%2: %3").arg(strWhere, strTls, strReason);
}

bool CImapClient::ConnectSocket(const QString& strHost, int nPort, bool bTls, QString& strError)
{
    // A new socket for each connection. NoProxy is set explicitly, so without a configured SOCKS5
    // host no application-wide proxy is used.
    m_pSocket = std::make_unique<QSslSocket>();
    // The reader drains the socket as data comes; a bounded buffer keeps a
    // large message from being held twice (socket buffer and message).
    m_pSocket->setReadBufferSize(kSocketBufferSize);
    if (m_strProxyHost.isEmpty())
        m_pSocket->setProxy(QNetworkProxy::NoProxy);
    else
        m_pSocket->setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, m_strProxyHost, quint16(m_nProxyPort),
                                          m_strProxyUser, m_strProxyPassword));
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // TLS 1.2 or later and a verified peer: a certificate that does not verify makes the handshake
    // fail, and HandshakeFailure lists the reasons.
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_pSocket->setSslConfiguration(config);
    // A new reader for the new socket takes over the time-out and the stop flag set earlier.
    m_pReader = std::make_unique<CImapResponseReader>(*m_pSocket);
    m_pReader->SetReadTimeout(m_nReadTimeout);
    m_pReader->SetStopFlag(m_pStop);

    const QString strWhere = QString("%1:%2").arg(strHost).arg(nPort);
    // Captures by reference; it runs only inside WaitForSocket, while these locals still exist.
    auto startConnect = [&] {
        if (bTls)
            m_pSocket->connectToHostEncrypted(strHost, quint16(nPort));
        else
            m_pSocket->connectToHost(strHost, quint16(nPort));
    };
    if (WaitForSocket(bTls, startConnect))
    {
        // Commands sent together leave at once, not each after the
        // acknowledgement of the one before.
        m_pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
    }
    return Fail(strError, HandshakeFailure(strWhere, bTls ? " (TLS)" : ""));
}

bool CImapClient::WaitForSocket(bool bEncrypted, const std::function<void()>& fnStart)
{
    // With TLS, ready means the handshake is complete, not merely that TCP is connected.
    auto isReady = [this, bEncrypted] {
        return bEncrypted ? m_pSocket->isEncrypted() : m_pSocket->state() == QAbstractSocket::ConnectedState;
    };
    // Without a stop flag the plain blocking waits are used.
    if (m_pStop == nullptr)
    {
        fnStart();
        return bEncrypted ? m_pSocket->waitForEncrypted(m_nConnectTimeout)
                          : m_pSocket->waitForConnected(m_nConnectTimeout);
    }
    // A timed-out waitForConnected drops the connection attempt, so a wait
    // that watches the stop flag runs the socket in an event loop of its own,
    // made before the socket starts so that its notifiers have a dispatcher.
    const QDeadlineTimer deadline(m_nConnectTimeout);
    QEventLoop loop;
    fnStart();
    // Leaves the loop once the socket is ready, stopped, past its deadline, or back in the
    // unconnected state, which is how a failed attempt ends.
    auto check = [&] {
        if (isReady() || IsStopped() || deadline.hasExpired() ||
            m_pSocket->state() == QAbstractSocket::UnconnectedState)
            loop.quit();
    };
    QTimer timerPoll;
    QObject::connect(&timerPoll, &QTimer::timeout, &loop, check);
    QObject::connect(m_pSocket.get(), &QSslSocket::connected, &loop, check);
    QObject::connect(m_pSocket.get(), &QSslSocket::encrypted, &loop, check);
    QObject::connect(m_pSocket.get(), &QSslSocket::stateChanged, &loop, check);
    QObject::connect(m_pSocket.get(), &QSslSocket::errorOccurred, &loop, check);
    // The timer checks the stop flag every 100 ms even when the socket emits nothing.
    timerPoll.start(kConnectStopPollMs);
    check();
    // The loop runs only if the first check did not already find an outcome.
    if (!isReady() && !IsStopped() && !deadline.hasExpired())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // A stop wins even over a socket that became ready.
    return isReady() && !IsStopped();
}

bool CImapClient::ReadGreeting(QString& strError)
{
    CImapResponse response;
    QString strReadError;
    // The greeting may take the read time-out times kCommandTimeoutFactor.
    m_pReader->SetDeadline(qint64(m_nReadTimeout) * kCommandTimeoutFactor);
    if (!m_pReader->ReadResponse(response, strReadError))
    {
        // A server that speaks TLS from the first byte waits in silence for
        // the handshake of a plain connection. The IMAP form has no SSL
        // choice: the hint names what a user can change.
        if (!IsStopped() && !m_pSocket->isEncrypted())
            strReadError += " If the server expects SSL/TLS on this port, use port 993 (always SSL/TLS) or import the "
                            "source from a mapping CSV with 1 in its column \"Connect with SSL(0 or 1)\".";
        DropConnection();
        return Fail(strError, "No greeting from the IMAP server: " + strReadError);
    }
    // Only an untagged OK or PREAUTH is a greeting that accepts the client; BYE or anything else
    // is a refusal.
    if (response.m_nKind != CImapResponse::Untagged || (response.m_baStatus != "OK" && response.m_baStatus != "PREAUTH"))
    {
        const QString strText = response.IsStatus() ? ServerText(response) : QString("unexpected greeting");
        DropConnection();
        return Fail(strError, "The IMAP server refused the connection: " + strText);
    }
    // LITERAL+ may be announced in the greeting's capability code.
    m_bLiteralPlus = HasCapability(response.m_baText, "LITERAL+");
    // PREAUTH means already authenticated; Login then skips the LOGIN command.
    m_bLoggedIn = response.m_baStatus == "PREAUTH";
    return true;
}

bool CImapClient::WriteAll(const QByteArray& baData, QString& strError)
{
    if (!IsConnected())
        return Fail(strError, "Not connected to the IMAP server.");
    // write() only queues the data; a shorter count means the socket refused it.
    if (m_pSocket->write(baData) != baData.size())
    {
        const QString strText = "Sending to the server failed: " + m_pSocket->errorString();
        DropConnection(strText);
        return Fail(strError, strText);
    }
    // A server that takes nothing in holds the write up to the read time-out,
    // or until Stop.
    QDeadlineTimer deadline(m_nReadTimeout);
    while (m_pSocket->bytesToWrite() > 0)
    {
        // With a stop flag each wait lasts at most 100 ms, so that a stop is seen; with a read
        // time-out of 60000 the flag is checked about 600 times before a stalled write gives up.
        const int nWait = int(m_pStop != nullptr ? qMin<qint64>(deadline.remainingTime(), kConnectStopPollMs)
                                                 : deadline.remainingTime());
        if (m_pSocket->waitForBytesWritten(qMax(nWait, 0)))
        {
            deadline.setRemainingTime(m_nReadTimeout);
            continue;
        }
        // A wait that merely ran out, on a connection still up and not stopped, is tried again.
        if (m_pSocket->state() == QAbstractSocket::ConnectedState && !IsStopped() && !deadline.hasExpired())
            continue;
        const QString strText = IsStopped() ? QString(CImapResponseReader::kStoppedText)
                                            : "Sending to the server failed: " + m_pSocket->errorString();
        DropConnection(strText);
        return Fail(strError, strText);
    }
    return true;
}

void CImapClient::HandleCommonUntagged(const CImapResponse& response)
{
    if (response.IsStatus())
    {
        if (HasCapability(response.m_baText, "LITERAL+"))
            m_bLiteralPlus = true;
        // A new UIDVALIDITY outside a SELECT says the folder is not the one
        // selected before; CLOSED, that none is selected any longer.
        const QByteArray baCode = response.m_baText.left(13).toUpper();
        if (baCode.startsWith("[UIDVALIDITY ") || baCode.startsWith("[CLOSED]"))
            m_bSelectionCurrent = false;
        if (baCode.startsWith("[UIDVALIDITY "))
        {
            const qsizetype nEnd = response.m_baText.indexOf(']');
            // The number runs from position 13 to the closing bracket: "[UIDVALIDITY 3857529045]
            // UIDs valid" gives 3857529045; a number that cannot be read gives 0.
            m_nUidValidity = response.m_baText.mid(13, nEnd < 0 ? -1 : nEnd - 13).trimmed().toUInt();
        }
        return;
    }
    const QList<CImapToken>& listTokens = response.m_listTokens;
    // "* 23 EXISTS" sets the count to 23; each "* n EXPUNGE" lowers it by one, never below 0.
    if (listTokens.size() >= 2 && listTokens.at(0).Number() >= 0)
    {
        if (listTokens.at(1).IsAtom("EXISTS"))
            m_nExists = listTokens.at(0).Number();
        else if (listTokens.at(1).IsAtom("EXPUNGE") && m_nExists > 0)
            --m_nExists;
    }
    else if (!listTokens.isEmpty() && listTokens.at(0).IsAtom("CAPABILITY"))
    {
        // A CAPABILITY answer can turn LITERAL+ on; nothing here turns it off.
        for (const CImapToken& token : listTokens)
        {
            if (token.IsAtom("LITERAL+"))
                m_bLiteralPlus = true;
        }
    }
}

bool CImapClient::SendLiteral(const QByteArray& baTag, const QByteArray& baValue, const UntaggedHandler& handler, QString& strError)
{
    if (baValue.contains('\0'))
        return Fail(strError, "A command argument contains a NUL byte, which IMAP cannot carry.");
    // The head gives the length in bytes: "héllo" is 6 bytes in UTF-8, so "{6}\r\n", or "{6+}\r\n"
    // with LITERAL+, where the server does not answer before the data.
    const QByteArray baHead = "{" + QByteArray::number(baValue.size()) + (m_bLiteralPlus ? "+}\r\n" : "}\r\n");
    if (!WriteAll(baHead, strError))
        return false;
    // Without LITERAL+ the data may go only after the server's "+" continuation.
    while (!m_bLiteralPlus)
    {
        CImapResponse response;
        QString strReadError;
        if (!m_pReader->ReadResponse(response, strReadError))
        {
            DropConnection(strReadError);
            return Fail(strError, strReadError);
        }
        if (response.m_nKind == CImapResponse::Continuation)
            break;
        // A tagged answer with this command's tag is a refusal of the command itself; the reply is
        // finished by Write, and the connection stays up.
        if (response.m_nKind == CImapResponse::Tagged && response.m_baTag == baTag)
            return Fail(strError, "The server refused the command: " + ServerText(response));
        // The command is not in m_listPending until Write finishes it, so Dispatch does not reach
        // its handler; it is called here for the untagged answers that arrive meanwhile.
        Dispatch(response);
        if (handler && response.m_nKind == CImapResponse::Untagged)
            handler(response);
    }
    return WriteAll(baValue, strError);
}

bool CImapClient::Execute(const QByteArray& baCommand, const QList<CArgument>& listArguments, const QByteArray& baTail,
                          const UntaggedHandler& handler, QString& strError)
{
    // A one-off reply that only carries the handler.
    auto pReply = std::make_shared<CImapReply>();
    pReply->m_handler = handler;
    return Await(Send(baCommand, listArguments, baTail, pReply), strError);
}

CImapClient::Reply CImapClient::Send(const QByteArray& baCommand, const QList<CArgument>& listArguments,
                                     const QByteArray& baTail, Reply pReply)
{
    // The command's first word names it in error texts; arguments never
    // appear there (a password is an argument).
    pReply->m_strName = QString::fromLatin1(baCommand);
    // In one-at-a-time mode all earlier replies are read first, so that this command goes out
    // alone. Failures among them are theirs, so the last error is put back.
    if (m_bOneByOne)
    {
        QString strIgnored;
        const QString strSavedError = m_strLastError;
        ReadReplies(strIgnored);
        m_strLastError = strSavedError;
    }
    // The order number is what TakeAgain sorts by.
    pReply->m_nOrder = ++m_nCommands;
    // Counts SELECTs written. A SELECT, or a command on the selected folder, records the count at
    // its sending: after the second SELECT, a FETCH is stamped 2.
    if (pReply->m_bSelects)
        ++m_nSelectsWritten;
    if (pReply->m_bSelects || WorksOnSelectedFolder(baCommand))
        pReply->m_nSelection = m_nSelectsWritten;
    // The command and its arguments are captured by value so that TakeAgain can write the command
    // again later.
    pReply->m_fnWriteAgain = [this, baCommand, listArguments, baTail](const Reply& pAgain) {
        Write(baCommand, listArguments, baTail, pAgain);
    };
    Write(baCommand, listArguments, baTail, pReply);
    return pReply;
}

void CImapClient::Write(const QByteArray& baCommand, const QList<CArgument>& listArguments, const QByteArray& baTail,
                        const Reply& pReply)
{
    QString strError;
    if (!IsConnected())
    {
        Finish(*pReply, false, "Not connected to the IMAP server.");
        return;
    }
    // True when other commands were still awaited at write time, which is what Dispatch and
    // DropConnection judge a refusal by.
    pReply->m_bWrittenTogether = !m_listPending.isEmpty();
    // Tags count up with zero padding: 7 becomes "A0007"; past 9999 the number only grows longer.
    const QByteArray baTag = "A" + QByteArray::number(m_nNextTag++).rightJustified(4, '0');
    // Each written command restarts the reader's deadline.
    m_pReader->SetDeadline(qint64(m_nReadTimeout) * kCommandTimeoutFactor);
    QByteArray baLine = baTag + ' ' + baCommand;
    for (const CArgument& argument : listArguments)
    {
        baLine.append(' ');
        if (argument.m_bAtom)
            baLine.append(argument.m_baValue);
        else if (CanBeQuoted(argument.m_baValue) && !argument.m_baValue.contains('\0'))
            baLine.append(Quote(argument.m_baValue));
        else
        {
            // The line so far is flushed, then the literal; later arguments and the tail continue
            // on a new line buffer. A LOGIN with a password that has 8-bit bytes sends the quoted
            // user, then "{n}\r\n", the password bytes, and finally "\r\n".
            if (!WriteAll(baLine, strError) || !SendLiteral(baTag, argument.m_baValue, pReply->m_handler, strError))
            {
                Finish(*pReply, false, strError);
                return;
            }
            baLine.clear();
        }
    }
    if (!baTail.isEmpty())
        baLine.append(' ').append(baTail);
    baLine.append("\r\n");
    if (!WriteAll(baLine, strError))
    {
        Finish(*pReply, false, strError);
        return;
    }
    // Tag and pending entry are set only once the whole command is out; a reply that failed to
    // write is finished, not awaited.
    pReply->m_baTag = baTag;
    m_listPending.append(pReply);
}

void CImapClient::TakeAgain(const Reply& pReply, const QString& strRefusal)
{
    // Cleared so that the next answer to this reply is judged on its own status.
    pReply->m_bTakeAgain = false;
    // The first refusal is kept: it is the one reported if the reply cannot be written again.
    if (pReply->m_strRefusal.isEmpty())
        pReply->m_strRefusal = strRefusal;
    const auto itLater = std::find_if(m_listTakeAgain.begin(), m_listTakeAgain.end(),
                                      [&pReply](const Reply& pOther) { return pOther->m_nOrder > pReply->m_nOrder; });
    // Inserted before the first later command, so replies go out again in the order they were
    // first sent.
    m_listTakeAgain.insert(itLater, pReply);
    if (!pReply->m_bSelects)
        return;
    // When a SELECT is refused, commands sent after it for the same selection were answered
    // against another folder; each is marked so that its answer, whatever the status, sends it
    // back here.
    for (const Reply& pPending : std::as_const(m_listPending))
    {
        if (!pPending->m_bSelects && pPending->m_nSelection == pReply->m_nSelection)
        {
            pPending->m_bTakeAgain = true;
            pPending->m_strRefusal = strRefusal;
        }
    }
}

void CImapClient::WriteNextAgain()
{
    const Reply pReply = m_listTakeAgain.takeFirst();
    // Written again now, it would work on the folder selected since.
    if (!pReply->m_bSelects && pReply->m_nSelection != 0 && m_nSelectionDone > pReply->m_nSelection)
    {
        Finish(*pReply, false, pReply->m_strRefusal);
        return;
    }
    // Results gathered from the earlier answer are dropped so that the new answer does not add to
    // them; the command gets a new tag when written.
    pReply->m_strRefusal.clear();
    pReply->m_folder = CImapFolderInfo();
    pReply->m_listIds.clear();
    pReply->m_fnWriteAgain(pReply);
}

bool CImapClient::Await(const Reply& pReply, QString& strError)
{
    // A failed read drops the connection, which ends every reply awaited.
    QString strReadError;
    // Reads until this reply is done; the answers of other replies are dispatched along the way.
    while (!pReply->IsDone() && ReadAndDispatch(strReadError))
    {
    }
    return pReply->Result(strError);
}

bool CImapClient::ReadReplies(QString& strError)
{
    // Drains both lists, including the replies still to be written again.
    while (!m_listPending.isEmpty() || !m_listTakeAgain.isEmpty())
    {
        if (!ReadAndDispatch(strError))
            return false;
    }
    return true;
}

bool CImapClient::ReadAndDispatch(QString& strError)
{
    if (!IsConnected())
    {
        strError = "Not connected to the IMAP server.";
        DropConnection(strError);
        return false;
    }
    // Replies taken again are written only once nothing is awaited, so each goes out alone; this
    // step reads nothing.
    if (m_listPending.isEmpty() && !m_listTakeAgain.isEmpty())
    {
        WriteNextAgain();
        return true;
    }
    CImapResponse response;
    if (!m_pReader->ReadResponse(response, strError))
    {
        DropConnection(strError);
        return false;
    }
    Dispatch(response);
    return true;
}

void CImapClient::Dispatch(const CImapResponse& response)
{
    if (response.m_nKind == CImapResponse::Untagged)
    {
        HandleCommonUntagged(response);
        // Iterates a copy so that a handler which changes the list does not disturb the loop. Each
        // awaited reply's handler sees every untagged answer and filters for its own.
        const QList<Reply> listPending = m_listPending;
        for (const Reply& pReply : listPending)
        {
            if (pReply->m_handler)
                pReply->m_handler(response);
        }
        return;
    }
    // Continuations outside SendLiteral are ignored.
    if (response.m_nKind != CImapResponse::Tagged)
        return;
    // Answers are matched by tag; one to no command awaited is not ours.
    for (qsizetype i = 0; i < m_listPending.size(); ++i)
    {
        if (m_listPending.at(i)->m_baTag != response.m_baTag)
            continue;
        const Reply pReply = m_listPending.takeAt(i);
        QString strError = QString("%1 failed: %2").arg(pReply->m_strName, ServerText(response));
        // BAD to a command written alongside others is taken as refusing the pipelining, not the
        // command: the session turns to one at a time and the command is written again.
        const bool bRefusedTogether = response.m_baStatus == "BAD" && pReply->m_bWrittenTogether;
        if (bRefusedTogether || pReply->m_bTakeAgain)
        {
            m_bOneByOne = m_bOneByOne || bRefusedTogether;
            TakeAgain(pReply, strError);
            return;
        }
        pReply->m_bAnswered = true;
        // m_bAnyAnswer makes NO or BAD a success too. m_fnOk may still turn an OK into a failure,
        // as SendListFolder does, or record state, as SendSelectMailbox does.
        bool bSucceeded = pReply->m_bAnyAnswer || response.m_baStatus == "OK";
        if (bSucceeded)
        {
            strError.clear();
            if (pReply->m_fnOk)
                bSucceeded = pReply->m_fnOk(strError);
        }
        // Highest SELECT number that has succeeded, used by WriteNextAgain.
        if (bSucceeded && pReply->m_bSelects)
            m_nSelectionDone = std::max(m_nSelectionDone, pReply->m_nSelection);
        Finish(*pReply, bSucceeded, strError);
        return;
    }
}

void CImapClient::Finish(CImapReply& reply, bool bSucceeded, const QString& strError)
{
    // A failure also passes through Fail, which sets the last error and marks the selection as not
    // current; m_fnDone then runs with the outcome filled in.
    reply.m_bDone = true;
    reply.m_bSucceeded = bSucceeded;
    reply.m_strError = bSucceeded ? QString() : strError;
    if (!bSucceeded)
    {
        QString strIgnored;
        Fail(strIgnored, strError);
    }
    if (reply.m_fnDone)
        reply.m_fnDone(reply);
}

bool CImapClient::Login(const QString& strLogin, const QString& strPassword, QString& strError)
{
    // User and password go as strings: quoted, or as literals when they hold 8-bit bytes.
    const QList<CArgument> listArguments{CArgument::String(strLogin.toUtf8()), CArgument::String(strPassword.toUtf8())};
    // After a PREAUTH greeting no LOGIN is sent, but the credentials are still kept for Reopen.
    if (!m_bLoggedIn && !Execute("LOGIN", listArguments, {}, {}, strError))
        return false;
    m_bLoggedIn = true;
    m_strLogin = strLogin;
    // Credentials stay in memory until Disconnect clears them.
    m_strPassword = strPassword;
    m_bCanReopen = true;
    return true;
}

bool CImapClient::IsAlive()
{
    if (!IsLoggedIn())
        return false;
    // A NO or BAD is still an answer; a failed read drops the connection.
    QString strIgnored;
    // A NOOP refused with NO or BAD leaves the session up; only a failed read drops it, and
    // DropConnection clears m_bLoggedIn.
    const QString strSavedError = m_strLastError;
    Execute("NOOP", {}, {}, {}, strIgnored);
    m_strLastError = strSavedError;
    return IsLoggedIn();
}

bool CImapClient::Reopen(QString& strError)
{
    // Possible only after a Login and before Disconnect; reconnects to the same host, resolved
    // port and TLS mode, and logs in again.
    if (!m_bCanReopen)
        return Fail(strError, "Not connected to the IMAP server.");
    if (ConnectOnPort(m_strHost, m_nConnectedPort, m_nConnectedTlsMode, strError) &&
        Login(m_strLogin, m_strPassword, strError))
        return true;
    DropConnection();
    return false;
}

void CImapClient::Disconnect()
{
    // Credentials go first, so Reopen is refused from here on.
    m_bCanReopen = false;
    m_strLogin.clear();
    m_strPassword.clear();
    if (IsConnected())
    {
        const int nSavedTimeout = m_nReadTimeout;
        // LOGOUT waits at most 5000 ms, or less if the read time-out is shorter.
        SetReadTimeout(qMin(m_nReadTimeout, kLogoutTimeout));
        QString strIgnored;
        const QString strSavedError = m_strLastError;
        Execute("LOGOUT", {}, {}, {}, strIgnored);
        m_strLastError = strSavedError;
        SetReadTimeout(nSavedTimeout);
    }
    DropConnection();
    // Cleared after DropConnection, which may set it, so the next connection starts by sending
    // commands together again.
    m_bOneByOne = false;
}

bool CImapClient::GetDelimiter(QString& strDelimiter, QString& strError)
{
    if (!m_bHaveDelimiter)
    {
        QString strFound;
        bool bFound = false;
        // "* LIST (\Noselect) "/" """ gives "/"; only the first LIST line counts. Without any LIST
        // line the delimiter stays empty, which ListFolders treats as a flat name space.
        auto handler = [&](const CImapResponse& response) {
            const QList<CImapToken>& listTokens = response.m_listTokens;
            if (!bFound && listTokens.size() >= 3 && listTokens.at(0).IsAtom("LIST"))
            {
                bFound = true;
                strFound = QString::fromUtf8(listTokens.at(2).Text());
            }
        };
        if (!Execute("LIST", {CArgument::String(""), CArgument::String("")}, {}, handler, strError))
            return false;
        // Cached until DropConnection clears it.
        m_strDelimiter = strFound;
        m_bHaveDelimiter = true;
    }
    strDelimiter = m_strDelimiter;
    return true;
}

namespace
{
// One namespace list of a NAMESPACE answer: NIL or ((prefix delimiter ...) ...).
QList<CImapNamespace> ReadNamespaceList(const CImapToken& token)
{
    QList<CImapNamespace> listSpaces;
    // NIL has no items and gives an empty list. (("" "/")) gives one namespace with an empty
    // prefix and "/" as delimiter.
    for (const CImapToken& entry : token.m_listItems)
    {
        if (entry.m_nType != CImapToken::List || entry.m_listItems.isEmpty())
            continue;
        CImapNamespace space;
        space.m_strPrefix = MailboxIdFromWire(entry.m_listItems.at(0).Text());
        if (entry.m_listItems.size() > 1)
            space.m_strDelimiter = QString::fromUtf8(entry.m_listItems.at(1).Text());
        listSpaces.append(space);
    }
    return listSpaces;
}
} // namespace

bool CImapClient::GetNamespaces(CImapNamespaces& namespaces, QString& strError)
{
    // Cleared first, so a server that refuses NAMESPACE leaves the caller with empty lists.
    namespaces = CImapNamespaces();
    CImapNamespaces found;
    auto handler = [&](const CImapResponse& response) {
        const QList<CImapToken>& listTokens = response.m_listTokens;
        // The keyword and three lists: personal, other users, shared.
        if (listTokens.size() < 4 || !listTokens.at(0).IsAtom("NAMESPACE"))
            return;
        found.m_listPersonal = ReadNamespaceList(listTokens.at(1));
        found.m_listOtherUsers = ReadNamespaceList(listTokens.at(2));
        found.m_listShared = ReadNamespaceList(listTokens.at(3));
    };
    QString strCommandError;
    if (!Execute("NAMESPACE", {}, {}, handler, strCommandError))
    {
        // Refused: a server without namespaces.
        if (IsConnected())
            return true;
        return Fail(strError, strCommandError);
    }
    namespaces = found;
    return true;
}

namespace
{
// "* LIST (attributes) delimiter name"
bool ReadListEntry(const CImapResponse& response, CImapFolderInfo& info)
{
    const QList<CImapToken>& listTokens = response.m_listTokens;
    // The attribute list at position 1 and a name that is an atom or a string at position 3.
    if (listTokens.size() < 4 || !listTokens.at(0).IsAtom("LIST") || listTokens.at(1).m_nType != CImapToken::List)
        return false;
    const CImapToken& name = listTokens.at(3);
    if (name.m_nType != CImapToken::Atom && name.m_nType != CImapToken::String)
        return false;
    info = CImapFolderInfo();
    info.m_strId = MailboxIdFromWire(name.m_baValue);
    info.m_strName = DecodeModifiedUtf7(name.m_baValue);
    // INBOX is matched in any case and stored as "INBOX" for both id and name.
    if (name.m_baValue.compare("INBOX", Qt::CaseInsensitive) == 0)
        info.m_strId = info.m_strName = "INBOX";
    for (const CImapToken& attribute : listTokens.at(1).m_listItems)
    {
        info.m_listAttributes.append(QString::fromUtf8(attribute.m_baValue));
        // \Noselect or \NonExistent makes the folder unselectable; FolderExists and the message
        // count skip such folders.
        if (attribute.IsAtom("\\Noselect") || attribute.IsAtom("\\NonExistent"))
            info.m_bSelectable = false;
    }
    return true;
}
} // namespace

bool CImapClient::ListFolders(const QString& strParent, bool bWithCounts, QList<CImapFolderInfo>& listFolders,
                              QString& strError)
{
    listFolders.clear();
    QString strDelimiter;
    if (!GetDelimiter(strDelimiter, strError))
        return false;
    // "%" lists one level: the top level, or with parent "Work" and delimiter "/" the pattern
    // "Work/%".
    QByteArray baPattern = "%";
    if (!strParent.isEmpty())
    {
        if (strDelimiter.isEmpty())
            return true; // a flat name space has nothing below a folder
        baPattern = MailboxIdToWire(strParent + strDelimiter) + "%";
    }
    QList<CImapFolderInfo> listFound;
    auto handler = [&](const CImapResponse& response) {
        CImapFolderInfo info;
        if (ReadListEntry(response, info))
            listFound.append(info);
    };
    if (!Execute("LIST", {CArgument::String(""), CArgument::String(baPattern)}, {}, handler, strError))
        return false;
    for (CImapFolderInfo& info : listFound)
    {
        // A wildcard inside the parent's own name may match other folders.
        if (!strParent.isEmpty() && !info.m_strId.startsWith(strParent + strDelimiter) && info.m_strId != strParent)
            continue;
        QString strCountError;
        // Counts cost one STATUS round trip per selectable folder.
        if (bWithCounts && info.m_bSelectable && !GetMessageCount(info.m_strId, info.m_nTotalMessageCount, strCountError))
        {
            // A refusal (no right to read the folder) concerns that folder
            // only; a lost connection ends the listing.
            if (!IsConnected())
                return Fail(strError, strCountError);
            info.m_strCountError = strCountError;
        }
        listFolders.append(info);
    }
    return true;
}

CImapClient::Reply CImapClient::SendListFolder(const QString& strName, bool bMustExist)
{
    auto pReply = std::make_shared<CImapReply>();
    // A raw pointer, not the shared pointer: a handler stored in the reply and holding a shared
    // pointer to that same reply would keep it alive for ever.
    CImapReply* pAnswer = pReply.get();
    pReply->m_handler = [pAnswer, strName](const CImapResponse& response) {
        CImapFolderInfo entry;
        // Keeps the first entry whose id is exactly the name asked for; other LIST lines are
        // ignored.
        if (pAnswer->m_folder.m_strId != strName && ReadListEntry(response, entry) && entry.m_strId == strName)
            pAnswer->m_folder = entry;
    };
    if (bMustExist)
    {
        // With bMustExist an OK without a matching entry counts as a failure.
        pReply->m_fnOk = [pAnswer, strName](QString& strError) {
            if (pAnswer->m_folder.m_strId == strName)
                return true;
            strError = QString("The folder \"%1\" does not exist.").arg(DecodeModifiedUtf7(MailboxIdToWire(strName)));
            return false;
        };
    }
    return Send("LIST", {CArgument::String(""), CArgument::Mailbox(strName)}, {}, pReply);
}

bool CImapClient::FolderExists(const QString& strName, bool& bExists, QString& strError)
{
    const Reply pReply = SendListFolder(strName, false);
    if (!Await(pReply, strError))
        return false;
    // A folder that is listed but not selectable counts as not existing.
    bExists = pReply->Folder().m_strId == strName && pReply->Folder().m_bSelectable;
    return true;
}

bool CImapClient::FindFolder(const QString& strName, CImapFolderInfo& info, QString& strError)
{
    const Reply pReply = SendFindFolder(strName);
    const bool bFound = Await(pReply, strError);
    // The info is copied out even when the search failed; it is then whatever entry the handler
    // kept, or the empty default.
    info = pReply->Folder();
    return bFound;
}

CImapClient::Reply CImapClient::SendFindFolder(const QString& strName)
{
    return SendListFolder(strName, true);
}

bool CImapClient::GetMessageCount(const QString& strName, int& nCount, QString& strError)
{
    // -1 tells "no count seen" apart from an empty folder.
    qint64 nMessages = -1;
    auto handler = [&](const CImapResponse& response) {
        const QList<CImapToken>& listTokens = response.m_listTokens;
        // "* STATUS name (MESSAGES n)"; the list is taken from the end so that
        // a name a server forgot to quote does not hide it.
        if (listTokens.size() < 3 || !listTokens.at(0).IsAtom("STATUS") || listTokens.last().m_nType != CImapToken::List)
            return;
        const QList<CImapToken>& listItems = listTokens.last().m_listItems;
        // The list is read as name–value pairs; a trailing name without a value is skipped.
        for (qsizetype i = 0; i + 1 < listItems.size(); i += 2)
        {
            if (listItems.at(i).IsAtom("MESSAGES"))
                nMessages = listItems.at(i + 1).Number();
        }
    };
    if (!Execute("STATUS", {CArgument::Mailbox(strName)}, "(MESSAGES)", handler, strError))
        return false;
    if (nMessages < 0)
        return Fail(strError, QString("The server gave no message count for \"%1\".")
                                  .arg(DecodeModifiedUtf7(MailboxIdToWire(strName))));
    // Clamped to int: 3000000000 messages are reported as 2147483647.
    nCount = int(qMin<qint64>(nMessages, INT_MAX));
    return true;
}

bool CImapClient::SelectMailbox(const QString& strName, QString& strError)
{
    return Await(SendSelectMailbox(strName), strError);
}

CImapClient::Reply CImapClient::SendSelectMailbox(const QString& strName)
{
    auto pReply = std::make_shared<CImapReply>();
    // The folder selected already stays so; its count follows the EXISTS
    // and EXPUNGE answers the server sends with every command.
    if (IsSelectionCurrent(strName))
    {
        // Answered by the SELECT that selected it.
        pReply->m_strName = "SELECT";
        pReply->m_bAnswered = true;
        Finish(*pReply, true, QString());
        return pReply;
    }
    // Cleared before sending, so a failed SELECT leaves no folder selected. The SELECT's own
    // EXISTS and UIDVALIDITY answers refill the counters through HandleCommonUntagged, and the
    // UIDVALIDITY answer marks the selection not current until m_fnOk marks it current on the OK.
    m_strSelected.clear();
    m_bSelectionCurrent = false;
    m_nExists = 0;
    m_nUidValidity = 0;
    pReply->m_bSelects = true;
    pReply->m_fnOk = [this, strName](QString&) {
        m_strSelected = strName;
        m_bSelectionCurrent = true;
        return true;
    };
    return Send("SELECT", {CArgument::Mailbox(strName)}, {}, pReply);
}

bool CImapClient::IsRenumberedSince(quint32 nUidValidity) const
{
    // 0 means unknown on either side: a saved 100 against a current 101 gives true, a saved 0
    // gives false.
    return nUidValidity != 0 && m_nUidValidity != 0 && m_nUidValidity != nUidValidity;
}

bool CImapClient::Search(bool bUid, QList<quint32>& listIds, QString& strError)
{
    const Reply pReply = SendSearch(bUid);
    const bool bSearched = Await(pReply, strError);
    listIds = pReply->Ids();
    return bSearched;
}

CImapClient::Reply CImapClient::SendSearch(bool bUid)
{
    auto pReply = std::make_shared<CImapReply>();
    // A SELECT sent before and still awaited counts as the selection.
    const auto fnSelects = [](const Reply& pAwaited) { return pAwaited->m_bSelects; };
    // m_strSelected is set only when the SELECT's OK arrives, so a SELECT still in flight is
    // accepted as the selection.
    const bool bSelecting = std::any_of(m_listPending.cbegin(), m_listPending.cend(), fnSelects) ||
                            std::any_of(m_listTakeAgain.cbegin(), m_listTakeAgain.cend(), fnSelects);
    if (m_strSelected.isEmpty() && !bSelecting)
    {
        pReply->m_strName = bUid ? "UID SEARCH" : "SEARCH";
        Finish(*pReply, false, "No folder is selected.");
        return pReply;
    }
    CImapReply* pAnswer = pReply.get();
    pReply->m_handler = [pAnswer](const CImapResponse& response) {
        const QList<CImapToken>& listTokens = response.m_listTokens;
        if (listTokens.isEmpty() || !listTokens.at(0).IsAtom("SEARCH"))
            return;
        QList<quint32>& listIds = pAnswer->m_listIds;
        // Several SEARCH lines add up. Numbers from 1 to 0xFFFFFFFF are kept; anything else is
        // skipped.
        listIds.reserve(listIds.size() + listTokens.size() - 1);
        for (qsizetype i = 1; i < listTokens.size(); ++i)
        {
            const qint64 nId = listTokens.at(i).Number();
            if (nId > 0 && nId <= 0xFFFFFFFFLL)
                listIds.append(quint32(nId));
        }
    };
    return Send(bUid ? "UID SEARCH" : "SEARCH", {CArgument::Atom("ALL")}, {}, pReply);
}

bool CImapClient::FetchSingle(quint32 nId, bool bUid, CImapFetchedMessage& message, QString& strError, bool bPeek)
{
    message = CImapFetchedMessage();
    // The check needs a SELECT already answered; unlike SendSearch, one still in flight does not
    // count.
    if (m_strSelected.isEmpty())
        return Fail(strError, "No folder is selected.");
    // IMAP counts messages and UIDs from 1.
    if (nId == 0)
        return Fail(strError, "Message number 0 does not exist.");
    bool bHaveBody = false;
    auto handler = [&](const CImapResponse& response) {
        const QList<CImapToken>& listTokens = response.m_listTokens;
        if (listTokens.size() < 3 || !listTokens.at(1).IsAtom("FETCH") || listTokens.at(2).m_nType != CImapToken::List)
            return;
        // The first token is the sequence number; the UID, if any, is found among the name–value
        // pairs.
        const qint64 nSequence = listTokens.at(0).Number();
        const QList<CImapToken>& listItems = listTokens.at(2).m_listItems;
        qint64 nUid = -1;
        for (qsizetype i = 0; i + 1 < listItems.size(); i += 2)
        {
            if (listItems.at(i).IsAtom("UID"))
                nUid = listItems.at(i + 1).Number();
        }
        // Unsolicited FETCH answers about other messages are not ours.
        if (bUid ? nUid != qint64(nId) : nSequence != qint64(nId))
            return;
        // A negative sequence number is stored as 0.
        message.m_nSequenceNumber = quint32(qMax<qint64>(nSequence, 0));
        if (nUid >= 0)
            message.m_nUid = quint32(nUid);
        for (qsizetype i = 0; i + 1 < listItems.size(); i += 2)
        {
            const CImapToken& name = listItems.at(i);
            const CImapToken& value = listItems.at(i + 1);
            if (name.IsAtom("FLAGS") && value.m_nType == CImapToken::List)
            {
                message.m_listFlags.clear();
                for (const CImapToken& flag : value.m_listItems)
                    message.m_listFlags.append(flag.m_baValue);
            }
            else if (name.IsAtom("INTERNALDATE"))
                message.m_baInternalDate = value.Text();
            else if (name.IsAtom("BODY[]") && value.m_nType == CImapToken::String)
            {
                message.m_baMime = value.m_baValue; // shared, not copied
                bHaveBody = true;
            }
        }
    };
    const QByteArray baCommand = bUid ? "UID FETCH" : "FETCH";
    // The PEEK form leaves the \Seen flag unset.
    const QByteArray baItems = bPeek ? "(FLAGS INTERNALDATE BODY.PEEK[])" : "(FLAGS INTERNALDATE BODY[])";
    if (!Execute(baCommand, {CArgument::Atom(QByteArray::number(nId))}, baItems, handler, strError))
        return false;
    // An OK that brought no body counts as a failure.
    if (!bHaveBody)
        return Fail(strError, QString("The server returned no message %1 %2.").arg(bUid ? "with UID" : "number").arg(nId));
    return true;
}

void CImapClient::MoveToThread(QThread* pThread)
{
    if (!m_pSocket)
        return;
    // Each move makes the socket's notifiers post themselves a call to
    // re-enable on their new thread. No event loop runs on the threads that
    // hand the session around, so those calls are delivered here, before
    // the next move: left queued, they would travel with the socket, one
    // more each move, and every move would take longer than the last.
    QCoreApplication::sendPostedEvents(m_pSocket.get(), 0);
    // The socket's child objects carry posted events of their own and are flushed the same way.
    for (QObject* pPart : m_pSocket->findChildren<QObject*>())
        QCoreApplication::sendPostedEvents(pPart, 0);
    m_pSocket->moveToThread(pThread);
}

bool CImapClient::MarkSeen(const QList<quint32>& listUids, QString& strError)
{
    return Await(SendMarkSeen(listUids), strError);
}

CImapClient::Reply CImapClient::SendMarkSeen(const QList<quint32>& listUids, std::function<void(const CImapReply&)> fnDone)
{
    auto pReply = std::make_shared<CImapReply>();
    pReply->m_fnDone = std::move(fnDone);
    pReply->m_strName = "UID STORE";
    // Like FetchSingle, this needs a SELECT already answered.
    if (m_strSelected.isEmpty())
    {
        Finish(*pReply, false, "No folder is selected.");
        return pReply;
    }
    if (listUids.isEmpty())
    {
        // An empty list succeeds without a command; m_fnDone still runs from Finish.
        Finish(*pReply, true, QString());
        return pReply;
    }
    QByteArray baSet;
    // UIDs are joined with commas, without ranges: 3, 7 and 9 give "3,7,9".
    for (quint32 nUid : listUids)
        baSet += (baSet.isEmpty() ? "" : ",") + QByteArray::number(nUid);
    return Send("UID STORE", {CArgument::Atom(baSet)}, "+FLAGS.SILENT (\\Seen)", pReply);
}

CImapClient::Reply CImapClient::SendNoop()
{
    auto pReply = std::make_shared<CImapReply>();
    // Any answer, even NO or BAD, counts as success: the NOOP only shows whether the server still
    // answers.
    pReply->m_bAnyAnswer = true;
    return Send("NOOP", {}, {}, pReply);
}
