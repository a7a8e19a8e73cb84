/*
 * Runs a scripted IMAP server on a loopback port. One background thread accepts connections one at
 * a time and hands each to the script with its index, so a second client waits until the script
 * returns. CScriptedConnection buffers socket input for line, byte and command reads, and every
 * wait polls in short steps so the shared stop flag ends it soon. ServeMailbox is a ready-made
 * script that answers a small mailbox's commands and can refuse commands, or close, when they
 * arrive together.
 */
#include "ScriptedImapServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Every wait here polls in steps of this size, which bounds how long Stop waits for a read through
// a connection.
constexpr int kPollMs = 50;
// How long a server that takes one command at a time works on each: what
// the client wrote together with a command is in by then.
constexpr int kCommandWorkMs = 30;

// Splits a command's arguments: atoms, quoted strings, literals (already
// inlined by ReadCommand as {n}\r\n + bytes), parenthesised lists as text.
QList<QByteArray> SplitArguments(const QByteArray& baText, qsizetype nPos)
{
    QList<QByteArray> listArguments;
    while (nPos < baText.size())
    {
        const char ch = baText.at(nPos);
        if (ch == ' ')
        {
            ++nPos;
            continue;
        }
        QByteArray baValue;
        if (ch == '"')
        {
            ++nPos;
            while (nPos < baText.size() && baText.at(nPos) != '"')
            {
                // A backslash makes the next byte literal, so an escaped quote does not end the
                // string.
                if (baText.at(nPos) == '\\' && nPos + 1 < baText.size())
                    ++nPos;
                baValue.append(baText.at(nPos++));
            }
            // Skips the closing quote, or moves past the end when it is missing, which ends the
            // loop.
            ++nPos;
        }
        else if (ch == '{')
        {
            // The literal's bytes start three past '}', after "}\r\n". Example: "{3}\r\nxyz" has
            // '}' at 2, so the value is read from 5 and the next argument starts at 8.
            const qsizetype nClose = baText.indexOf('}', nPos);
            QByteArray baNumber = baText.mid(nPos + 1, nClose - nPos - 1);
            if (baNumber.endsWith('+'))
                baNumber.chop(1);
            const qsizetype nSize = baNumber.toLongLong();
            baValue = baText.mid(nClose + 3, nSize);
            nPos = nClose + 3 + nSize;
        }
        else if (ch == '(')
        {
            // Counting depth keeps nested lists together; the loop stops after the matching ')' or
            // at the end of the text.
            int nDepth = 0;
            const qsizetype nStart = nPos;
            do
            {
                if (baText.at(nPos) == '(')
                    ++nDepth;
                else if (baText.at(nPos) == ')')
                    --nDepth;
                ++nPos;
            } while (nPos < baText.size() && nDepth > 0);
            baValue = baText.mid(nStart, nPos - nStart);
        }
        else
        {
            const qsizetype nStart = nPos;
            while (nPos < baText.size() && baText.at(nPos) != ' ')
                ++nPos;
            baValue = baText.mid(nStart, nPos - nStart);
        }
        listArguments.append(baValue);
    }
    return listArguments;
}
} // namespace

// bStopping refers to the server's flag, so a connection must not outlive its server.
CScriptedConnection::CScriptedConnection(int nSocket, const std::atomic<bool>& bStopping)
    : m_nSocket(nSocket), m_bStopping(bStopping)
{
}

// Waits for input and appends one recv of up to 64 KiB. Returns false on a closed or failed
// socket, on stop, or after Close; EINTR and poll timeouts only loop again.
bool CScriptedConnection::Fill()
{
    while (!m_bStopping && m_nSocket >= 0)
    {
        pollfd pfd{m_nSocket, POLLIN, 0};
        const int nReady = ::poll(&pfd, 1, kPollMs);
        if (nReady < 0 && errno != EINTR)
            return false;
        if (nReady <= 0)
            continue;
        char buffer[65536];
        const ssize_t nRead = ::recv(m_nSocket, buffer, sizeof(buffer), 0);
        if (nRead <= 0)
            return false;
        m_baBuffer.append(buffer, nRead);
        return true;
    }
    return false;
}

// Only CRLF ends a line, and it is removed; a lone LF stays inside the line.
bool CScriptedConnection::ReadLine(QByteArray& baLine)
{
    qsizetype nEnd;
    while ((nEnd = m_baBuffer.indexOf("\r\n")) < 0)
    {
        if (!Fill())
            return false;
    }
    baLine = m_baBuffer.left(nEnd);
    m_baBuffer.remove(0, nEnd + 2);
    return true;
}

bool CScriptedConnection::ReadBytes(qsizetype nSize, QByteArray& baData)
{
    while (m_baBuffer.size() < nSize)
    {
        if (!Fill())
            return false;
    }
    baData = m_baBuffer.left(nSize);
    m_baBuffer.remove(0, nSize);
    return true;
}

bool CScriptedConnection::ReadCommand(ST_IMAP_COMMAND& command)
{
    command = ST_IMAP_COMMAND();
    QByteArray baLine;
    if (!ReadLine(baLine))
        return false;
    command.baRaw = baLine;
    // Literals: "{n}" (answered with a continuation) or "{n+}" at the end.
    while (baLine.endsWith('}') && baLine.lastIndexOf('{') >= 0)
    {
        const qsizetype nOpen = baLine.lastIndexOf('{');
        QByteArray baNumber = baLine.mid(nOpen + 1, baLine.size() - nOpen - 2);
        const bool bNonSync = baNumber.endsWith('+');
        if (bNonSync)
            baNumber.chop(1);
        bool bOk = false;
        const qsizetype nSize = baNumber.toLongLong(&bOk);
        // A brace without a number ends literal handling and keeps the line as it is.
        if (!bOk)
            break;
        // Only synchronising literals get a continuation; with {n+} the client sends the bytes
        // without waiting.
        if (!bNonSync && !Send("+ go ahead\r\n"))
            return false;
        QByteArray baLiteral;
        QByteArray baRest;
        if (!ReadBytes(nSize, baLiteral) || !ReadLine(baRest))
            return false;
        command.baRaw += "\r\n" + baLiteral + baRest;
        baLine = baRest;
    }
    const QByteArray& baText = command.baRaw;
    // Example: "a1 uid fetch 101 BODY[]" gives tag a1, name "UID FETCH" and arguments 101 and
    // BODY[].
    const qsizetype nSpace = baText.indexOf(' ');
    command.baTag = baText.left(nSpace);
    // Without a space the whole line is the tag and the name is empty.
    qsizetype nPos = nSpace < 0 ? baText.size() : nSpace + 1;
    qsizetype nNameEnd = baText.indexOf(' ', nPos);
    if (nNameEnd < 0)
        nNameEnd = baText.size();
    command.baName = baText.mid(nPos, nNameEnd - nPos).toUpper();
    nPos = nNameEnd + 1;
    if (command.baName == "UID")
    {
        nNameEnd = baText.indexOf(' ', nPos);
        if (nNameEnd < 0)
            nNameEnd = baText.size();
        command.baName += " " + baText.mid(nPos, nNameEnd - nPos).toUpper();
        nPos = nNameEnd + 1;
    }
    command.listArguments = SplitArguments(baText, nPos);
    return true;
}

// Loops until every byte is out, retrying after EINTR; MSG_NOSIGNAL turns a peer's close into a
// false return instead of SIGPIPE.
bool CScriptedConnection::Send(const QByteArray& baData)
{
    qsizetype nSent = 0;
    while (m_nSocket >= 0 && nSent < baData.size())
    {
        const ssize_t n = ::send(m_nSocket, baData.constData() + nSent, size_t(baData.size() - nSent), MSG_NOSIGNAL);
        if (n <= 0)
        {
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
        nSent += n;
    }
    return nSent == baData.size();
}

// Sleeps without reading, ending early when the server stops; the time rounds up to whole poll
// steps, so 30 ms sleeps 50.
void CScriptedConnection::Stall(int nMilliseconds)
{
    for (int nWaited = 0; nWaited < nMilliseconds && !m_bStopping; nWaited += kPollMs)
        ::poll(nullptr, 0, kPollMs);
}

// Returns at once when input is already buffered; otherwise polls up to nMilliseconds and reads
// what arrives. With 0 it only reports the buffer.
bool CScriptedConnection::HasInput(int nMilliseconds)
{
    for (int nWaited = 0; m_baBuffer.isEmpty() && nWaited < nMilliseconds && !m_bStopping && m_nSocket >= 0;
         nWaited += kPollMs)
    {
        pollfd pfd{m_nSocket, POLLIN, 0};
        // A readable socket whose recv fails, as on the peer's close, makes this false even with
        // time left.
        if (::poll(&pfd, 1, kPollMs) > 0 && !Fill())
            return false;
    }
    return !m_baBuffer.isEmpty();
}

void CScriptedConnection::Close()
{
    if (m_nSocket >= 0)
    {
        ::shutdown(m_nSocket, SHUT_RDWR);
        ::close(m_nSocket);
        // Setting -1 makes later reads and sends fail at once and a second Close do nothing.
        m_nSocket = -1;
    }
}

CScriptedImapServer::CScriptedImapServer(Script script) : m_script(std::move(script)) {}

CScriptedImapServer::~CScriptedImapServer()
{
    Stop();
}

bool CScriptedImapServer::Start()
{
    // Binding port 0 on loopback and reading back the chosen port holds that port from the moment
    // it is chosen.
    m_nListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_nListen < 0)
        return false;
    const int nYes = 1;
    ::setsockopt(m_nListen, SOL_SOCKET, SO_REUSEADDR, &nYes, sizeof(nYes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t nLength = sizeof(address);
    if (::bind(m_nListen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(m_nListen, 8) != 0 ||
        ::getsockname(m_nListen, reinterpret_cast<sockaddr*>(&address), &nLength) != 0)
    {
        ::close(m_nListen);
        m_nListen = -1;
        return false;
    }
    m_nPort = ntohs(address.sin_port);
    // The thread starts only after m_nPort is set.
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CScriptedImapServer::Run()
{
    // Connections are served one after another on this thread; while a script runs, new clients
    // wait in the listen backlog of 8.
    while (!m_bStopping)
    {
        pollfd pfd{m_nListen, POLLIN, 0};
        if (::poll(&pfd, 1, kPollMs) <= 0)
            continue;
        const int nSocket = ::accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (nSocket < 0)
            continue;
        CScriptedConnection connection(nSocket, m_bStopping);
        // nIndex grows by one per accepted connection, so a script can act differently on each
        // connection.
        const int nIndex = m_nConnections++;
        m_script(connection, nIndex);
        // The socket is closed once the script returns, whatever the script did with it.
        connection.Close();
    }
}

void CScriptedImapServer::Stop()
{
    // The flag is set first, so the accept loop and any read through a connection end within about
    // one poll step; the listening socket is closed only after the thread that polls it has
    // joined.
    m_bStopping = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_nListen >= 0)
    {
        ::close(m_nListen);
        m_nListen = -1;
    }
}

void ServeMailbox(CScriptedConnection& connection, const ST_SCRIPTED_MAILBOX& mailbox)
{
    if (!connection.Send("* OK [CAPABILITY IMAP4rev1] scripted server ready\r\n"))
        return;
    ST_IMAP_COMMAND command;
    while (connection.ReadCommand(command))
    {
        // With pRefusingCommands set, the server acts as one that takes one command at a time.
        // Commands that arrive within kCommandWorkMs, and any already buffered after them, each
        // get BAD. The counter rises once per such burst, and the current command is still
        // answered.
        if (mailbox.pRefusingCommands != nullptr)
        {
            bool bRefused = false;
            for (int nWait = kCommandWorkMs; connection.HasInput(nWait); nWait = 0)
            {
                ST_IMAP_COMMAND early;
                if (!connection.ReadCommand(early) ||
                    !connection.Send(early.baTag + " BAD Command received before the previous one completed\r\n"))
                    return;
                bRefused = true;
            }
            if (bRefused)
                ++*mailbox.pRefusingCommands;
        }
        bool bCloseAfterAnswer = false;
        // With pClosingOnCommandsTogether set, input arriving within kCommandWorkMs counts once
        // and ends the connection, at once or after answering this command when
        // bAnswerBeforeClosing is set.
        if (mailbox.pClosingOnCommandsTogether != nullptr && connection.HasInput(kCommandWorkMs))
        {
            ++*mailbox.pClosingOnCommandsTogether;
            if (!mailbox.bAnswerBeforeClosing)
                return;
            bCloseAfterAnswer = true;
        }
        // A hook that returns true has answered the command itself, so the built-in answer is
        // skipped.
        if (mailbox.fnHook && mailbox.fnHook(connection, command))
        {
            if (bCloseAfterAnswer)
                return;
            continue;
        }
        const QByteArray& baTag = command.baTag;
        QByteArray baAnswer;
        if (command.baName == "LOGIN")
            baAnswer = baTag + " OK LOGIN completed\r\n";
        else if (command.baName == "SELECT" || command.baName == "EXAMINE")
            baAnswer = "* " + QByteArray::number(mailbox.nExists) + " EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY " +
                       QByteArray::number(mailbox.nUidValidity) + "] UIDs valid\r\n" + baTag +
                       " OK [READ-WRITE] SELECT completed\r\n";
        else if (command.baName == "LIST")
            baAnswer = "* LIST (\\HasNoChildren) \"/\" INBOX\r\n" + baTag + " OK LIST completed\r\n";
        else if (command.baName == "STATUS")
            baAnswer = "* STATUS " + command.listArguments.value(0) + " (MESSAGES " +
                       QByteArray::number(mailbox.nExists) + ")\r\n" + baTag + " OK STATUS completed\r\n";
        else if (command.baName == "SEARCH" || command.baName == "UID SEARCH")
        {
            // Sequence numbers 1 to nExists, or UIDs 100 plus those for UID SEARCH; with nExists
            // 3, UID SEARCH gives 101 102 103.
            baAnswer = "* SEARCH";
            for (int i = 1; i <= mailbox.nExists; ++i)
                baAnswer += " " + QByteArray::number(command.baName == "UID SEARCH" ? 100 + i : i);
            baAnswer += "\r\n" + baTag + " OK SEARCH completed\r\n";
        }
        else if (command.baName == "FETCH")
        {
            // Only the first argument is read, as one sequence number.
            const int nSequence = command.listArguments.value(0).toInt();
            const QByteArray baBody = mailbox.fnMessage ? mailbox.fnMessage(nSequence) : QByteArray("Subject: x\r\n\r\nx\r\n");
            // The body goes out as a literal whose size is its byte count.
            baAnswer = "* " + QByteArray::number(nSequence) + " FETCH (FLAGS (\\Seen) INTERNALDATE \"01-Jan-2024 10:00:00 +0000\" BODY[] {" +
                       QByteArray::number(baBody.size()) + "}\r\n" + baBody + ")\r\n" + baTag + " OK FETCH completed\r\n";
        }
        else if (command.baName == "UID FETCH")
        {
            // UIDs are 100 + the sequence number, as UID SEARCH gives them.
            const int nUid = command.listArguments.value(0).toInt();
            // A UID outside 101 to 100 plus nExists gets OK with no FETCH line, as for a message
            // that is gone.
            const int nSequence = nUid - 100;
            if (nSequence < 1 || nSequence > mailbox.nExists)
                baAnswer = baTag + " OK FETCH completed\r\n";
            else
            {
                const QByteArray baBody = mailbox.fnMessage ? mailbox.fnMessage(nSequence) : QByteArray("Subject: x\r\n\r\nx\r\n");
                baAnswer = "* " + QByteArray::number(nSequence) + " FETCH (UID " + QByteArray::number(nUid) +
                           " FLAGS (\\Seen) INTERNALDATE \"01-Jan-2024 10:00:00 +0000\" BODY[] {" +
                           QByteArray::number(baBody.size()) + "}\r\n" + baBody + ")\r\n" + baTag + " OK FETCH completed\r\n";
            }
        }
        else if (command.baName == "UID STORE")
            baAnswer = baTag + " OK STORE completed\r\n";
        else if (command.baName == "NOOP")
            baAnswer = baTag + " OK NOOP completed\r\n";
        else if (command.baName == "LOGOUT")
        {
            // Send's result is not checked, since the connection ends either way.
            connection.Send("* BYE logging out\r\n" + baTag + " OK LOGOUT completed\r\n");
            return;
        }
        else
            baAnswer = baTag + " BAD unknown command\r\n";
        if (!connection.Send(baAnswer) || bCloseAfterAnswer)
            return;
    }
}
