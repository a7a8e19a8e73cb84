/*
 * Reads one IMAP server response at a time from a blocking socket and turns it into a
 * continuation, a tagged or untagged status with text, or a tree of tokens. ReadResponse reads the
 * first line and classifies it; other lines go to ParseTokens, which recurses into lists and reads
 * quoted strings, atoms and literals. A literal pulls its bytes straight from the socket, and the
 * response then goes on with the next line. Every read blocks in WaitForMoreData, which combines
 * the stall limit, the command deadline (extended by literal credit) and the stop flag. The value,
 * memory and literal counters reset with each response, while SetDeadline resets the literal
 * credit with each command.
 */
#include "ImapResponseReader.h"

#include "HeapTuning.h"

#include <QAbstractSocket>

namespace
{
// Caps the up-front reservation for a literal: a literal announced near kMaxLiteralBytes starts
// with at most this much, and the buffer grows only as bytes actually arrive, so a size that is
// announced but never sent costs little memory.
constexpr qint64 kInitialLiteralReserve = 64 * 1024 * 1024;
// Against a server that nests lists without end.
constexpr int kMaxDepth = 64;
// What one value costs besides its bytes: the token and its allocation.
constexpr qint64 kValueOverhead = qint64(sizeof(CImapToken)) + 32;
// While a stop flag is set, no single socket wait lasts longer than this, so a raised flag is
// noticed within about this many milliseconds.
constexpr int kStopPollMs = 200;

QString TooLargeText()
{
    return QString("The server sent a response larger than %1 MB.").arg(CImapResponseReader::kMaxResponseMemory >> 20);
}

// Matches case-insensitively; ReadResponse stores the matched word upper-cased, so "ok" and "OK"
// give the same status.
bool IsStatusWord(const QByteArray& baWord)
{
    static const char* const kWords[] = {"OK", "NO", "BAD", "BYE", "PREAUTH"};
    for (const char* chWord : kWords)
    {
        if (baWord.compare(chWord, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
} // namespace

CImapResponseReader::CImapResponseReader(QAbstractSocket& socket) : m_socket(socket) {}

// Starting a new command's deadline also drops the literal credit the previous command earned;
// m_nBaseDeadlineMs is kept only to report the limit in the time-out message.
void CImapResponseReader::SetDeadline(qint64 nMilliseconds)
{
    m_nBaseDeadlineMs = nMilliseconds;
    m_baseDeadline.setRemainingTime(nMilliseconds);
    m_nCreditedBytes = 0;
}

void CImapResponseReader::CreditLiteralBytes(qint64 nBytes)
{
    m_nCreditedBytes = qMin(m_nCreditedBytes + nBytes, kMaxLiteralBytes);
}

// Converts credited bytes into milliseconds at kLiteralBytesPerSecond: 1 MiB (1048576 bytes) earns
// 1048576 * 1000 / 102400 = 10240 ms, and the cap kMaxLiteralBytes earns 10485760 ms.
qint64 CImapResponseReader::CreditedMs() const
{
    return m_nCreditedBytes * 1000 / kLiteralBytesPerSecond;
}

// A forever base stays forever. Otherwise the deadline moves later as literal bytes are credited,
// and it is recomputed on every wait, so credit earned by earlier reads counts.
QDeadlineTimer CImapResponseReader::CommandDeadline() const
{
    return m_baseDeadline.isForever() ? m_baseDeadline : m_baseDeadline + CreditedMs();
}

// Returns true once the socket has new bytes, or false with a reason in strError. The stall limit
// restarts on each call, while the command deadline is fixed for the call. Each socket wait lasts
// until the nearer of the two limits, cut to kStopPollMs when a stop flag exists. A wait that
// merely times out while the socket is still connected loops back to check for a closed
// connection, a stop and the deadline again. Example: with a 60000 ms read time-out, a deadline
// 5000 ms away and a stop flag, 200 ms waits repeat until data, a stop or either limit.
bool CImapResponseReader::WaitForMoreData(QString& strError)
{
    const QDeadlineTimer readDeadline(m_nReadTimeout);
    const QDeadlineTimer commandDeadline = CommandDeadline();
    for (;;)
    {
        if (m_socket.state() != QAbstractSocket::ConnectedState)
        {
            strError = "The connection was closed by the server.";
            return false;
        }
        if (IsStopped())
        {
            strError = kStoppedText;
            return false;
        }
        if (commandDeadline.hasExpired())
        {
            strError = QString("The server did not complete its answer within %1 seconds.")
                           .arg((m_nBaseDeadlineMs + CreditedMs()) / 1000);
            return false;
        }
        qint64 nWait = qMin(readDeadline.remainingTime(), commandDeadline.remainingTime());
        if (m_pStop != nullptr)
            nWait = qMin<qint64>(nWait, kStopPollMs);
        if (m_socket.waitForReadyRead(int(qMax<qint64>(nWait, 0))))
            return true;
        // Any error other than a plain time-out, or a dropped connection, leaves the loop; the
        // message is chosen after it.
        if (m_socket.error() != QAbstractSocket::SocketTimeoutError || m_socket.state() != QAbstractSocket::ConnectedState)
            break;
        if (readDeadline.hasExpired())
        {
            strError = QString("No answer from the server within %1 seconds.").arg(m_nReadTimeout / 1000);
            return false;
        }
    }
    if (m_socket.error() == QAbstractSocket::RemoteHostClosedError || m_socket.state() != QAbstractSocket::ConnectedState)
        strError = "The connection was closed by the server.";
    else
        strError = "Reading from the server failed: " + m_socket.errorString();
    return false;
}

// Collects one whole line into m_baLine without its line ending and resets the parse position. The
// line's size is added to m_nMemory, the per-response byte budget that CountValue also charges.
bool CImapResponseReader::ReadLine(QString& strError)
{
    m_baLine.clear();
    m_nPos = 0;
    while (!m_socket.canReadLine())
    {
        // The socket's buffer is bounded: a long line is collected here.
        if (m_socket.bytesAvailable() > 0)
            m_baLine.append(m_socket.readAll());
        // Checked before each wait, so a server that streams a line with no line feed is cut off
        // at kMaxResponseMemory instead of growing m_baLine without bound.
        if (m_nMemory + m_baLine.size() > kMaxResponseMemory)
        {
            strError = TooLargeText();
            return false;
        }
        if (!m_socket.canReadLine() && !WaitForMoreData(strError))
            return false;
    }
    m_baLine.append(m_socket.readLine());
    // canReadLine guaranteed a line feed, so this drops either CR LF or a bare LF.
    m_baLine.chop(m_baLine.endsWith("\r\n") ? 2 : 1);
    m_nMemory += m_baLine.size();
    if (m_nMemory > kMaxResponseMemory)
    {
        strError = TooLargeText();
        return false;
    }
    return true;
}

// Reads exactly nSize bytes into baLiteral. The limit check subtracts instead of adding, so a huge
// announced size cannot overflow the sum with m_nLiteralBytes. The per-response literal total is
// charged in full before any byte is read.
bool CImapResponseReader::ReadLiteral(qint64 nSize, QByteArray& baLiteral, QString& strError)
{
    if (nSize > kMaxLiteralBytes - m_nLiteralBytes)
    {
        strError = QString("The server announced a literal of %1 bytes, more than this client accepts.").arg(nSize);
        return false;
    }
    m_nLiteralBytes += nSize;
    baLiteral.clear();
    baLiteral.reserve(qsizetype(qMin(nSize, kInitialLiteralReserve)));
    PreferHugePages(baLiteral);
    qint64 nDone = 0;
    while (nDone < nSize)
    {
        qint64 nAvailable = m_socket.bytesAvailable();
        if (nAvailable <= 0)
        {
            if (!WaitForMoreData(strError))
            {
                // The wait's own reason is kept, prefixed with how far the literal got, e.g.
                // "after 4096 of 10000 bytes".
                strError = QString("The message data ended after %1 of %2 bytes: %3").arg(nDone).arg(nSize).arg(strError);
                return false;
            }
            nAvailable = m_socket.bytesAvailable();
        }
        const qint64 nChunk = qMin(nAvailable, nSize - nDone);
        // The buffer is grown to the most that can be read, then shrunk to what read actually
        // returned, because the socket may deliver fewer bytes than asked for.
        baLiteral.resize(qsizetype(nDone + nChunk));
        const qint64 nRead = m_socket.read(baLiteral.data() + nDone, nChunk);
        if (nRead < 0)
        {
            strError = "Reading from the server failed: " + m_socket.errorString();
            return false;
        }
        nDone += nRead;
        baLiteral.resize(qsizetype(nDone));
        // Each received byte extends the command deadline through the credit, so a steady large
        // transfer is not cut off at SetDeadline's base time.
        CreditLiteralBytes(nRead);
    }
    return true;
}

// Clears the output and the per-response counters, then classifies the first line. A line starting
// with "+" is a continuation, and the rest becomes its text. Otherwise the first word is the tag
// ("*" means untagged). If the second word is a status word, "a1 ok Done" gives tag "a1", status
// "OK" and text "Done". Any other line is parsed as tokens from the second word on, so "* 5
// EXISTS" yields the atoms "5" and "EXISTS".
bool CImapResponseReader::ReadResponse(CImapResponse& response, QString& strError)
{
    response = CImapResponse();
    m_nValues = 0;
    m_nMemory = 0;
    m_nLiteralBytes = 0;
    if (!ReadLine(strError))
        return false;
    if (m_baLine.startsWith('+'))
    {
        response.m_nKind = CImapResponse::Continuation;
        response.m_baText = m_baLine.mid(1).trimmed();
        return true;
    }
    qsizetype nSpace = m_baLine.indexOf(' ');
    response.m_baTag = m_baLine.left(nSpace < 0 ? m_baLine.size() : nSpace);
    response.m_nKind = response.m_baTag == "*" ? CImapResponse::Untagged : CImapResponse::Tagged;
    // An empty line, or one that starts with a space, leaves the tag empty.
    if (response.m_baTag.isEmpty())
    {
        strError = "The server sent a response without a tag.";
        return false;
    }
    const qsizetype nWordStart = nSpace < 0 ? m_baLine.size() : nSpace + 1;
    nSpace = m_baLine.indexOf(' ', nWordStart);
    const QByteArray baWord = m_baLine.mid(nWordStart, (nSpace < 0 ? m_baLine.size() : nSpace) - nWordStart);
    if (IsStatusWord(baWord))
    {
        response.m_baStatus = baWord.toUpper();
        response.m_baText = nSpace < 0 ? QByteArray() : m_baLine.mid(nSpace + 1);
        return true;
    }
    m_nPos = nWordStart;
    return ParseTokens(response.m_listTokens, 0, strError);
}

// Appends tokens until the line ends at depth 0, or until a ")" closes the list its caller opened.
// A literal reads a new line into m_baLine and resets m_nPos, so a list can span several lines and
// parsing continues on the new one. The depth check on entry allows at most kMaxDepth nested
// lists.
bool CImapResponseReader::ParseTokens(QList<CImapToken>& listTokens, int nDepth, QString& strError)
{
    if (nDepth > kMaxDepth)
    {
        strError = "The server sent a response nested too deeply.";
        return false;
    }
    for (;;)
    {
        while (m_nPos < m_baLine.size() && m_baLine.at(m_nPos) == ' ')
            ++m_nPos;
        if (m_nPos >= m_baLine.size())
        {
            if (nDepth == 0)
                return true;
            strError = "The server sent a response with an unclosed list.";
            return false;
        }
        const char ch = m_baLine.at(m_nPos);
        CImapToken token;
        bool bIsLiteral = false;
        if (ch == '(')
        {
            ++m_nPos;
            token.m_nType = CImapToken::List;
            if (!ParseTokens(token.m_listItems, nDepth + 1, strError))
                return false;
        }
        else if (ch == ')')
        {
            ++m_nPos;
            if (nDepth > 0)
                return true;
            continue; // a stray ")" at the top level carries nothing
        }
        else if (ch == '"')
        {
            token.m_nType = CImapToken::String;
            if (!ParseQuoted(token.m_baValue, strError))
                return false;
        }
        else
        {
            // A "{" that does not form a literal at the end of the line falls through and is read
            // as an atom.
            if (ch == '{' && !TryParseLiteral(token, bIsLiteral, strError))
                return false;
            if (!bIsLiteral)
            {
                token.m_baValue = ParseAtom();
                // NIL is recognised case-insensitively, and only unquoted; a quoted "NIL" stays a
                // String.
                token.m_nType = token.m_baValue.compare("NIL", Qt::CaseInsensitive) == 0 ? CImapToken::Nil : CImapToken::Atom;
            }
        }
        // A list is counted after its items, since its recursive call has already counted them.
        if (!CountValue(token, bIsLiteral, strError))
            return false;
        listTokens.append(std::move(token));
    }
}

// Charges one value against kMaxValues, and its fixed overhead plus, for a non-literal, its byte
// size against kMaxResponseMemory.
bool CImapResponseReader::CountValue(const CImapToken& token, bool bLiteral, QString& strError)
{
    if (++m_nValues > kMaxValues)
    {
        strError = QString("The server sent a response with more than %1 values.").arg(kMaxValues);
        return false;
    }
    // A literal's bytes are counted as they are read.
    m_nMemory += kValueOverhead + (bLiteral ? 0 : token.m_baValue.size());
    if (m_nMemory > kMaxResponseMemory)
    {
        strError = TooLargeText();
        return false;
    }
    return true;
}

// Starts at the opening quote; a backslash takes the next byte as it is, so a\"b inside the quotes
// gives a"b. Reaching the end of the line without a closing quote fails.
bool CImapResponseReader::ParseQuoted(QByteArray& baValue, QString& strError)
{
    ++m_nPos; // opening quote
    while (m_nPos < m_baLine.size())
    {
        const char ch = m_baLine.at(m_nPos++);
        if (ch == '"')
            return true;
        if (ch == '\\' && m_nPos < m_baLine.size())
            baValue.append(m_baLine.at(m_nPos++));
        else
            baValue.append(ch);
    }
    strError = "The server sent an unterminated quoted string.";
    return false;
}

// Returns true with bIsLiteral false whenever the text is not a literal, so the caller reads it as
// an atom. It returns false only when reading the literal or the line after it fails.
bool CImapResponseReader::TryParseLiteral(CImapToken& token, bool& bIsLiteral, QString& strError)
{
    // A literal is "{n}" or "{n+}" at the very end of the line.
    bIsLiteral = false;
    const qsizetype nClose = m_baLine.indexOf('}', m_nPos);
    // The first "}" after the position must be the line's last byte: "{12}" at the end qualifies,
    // while "{12}x" does not.
    if (nClose != m_baLine.size() - 1)
        return true;
    QByteArray baNumber = m_baLine.mid(m_nPos + 1, nClose - m_nPos - 1);
    if (baNumber.endsWith('+'))
        baNumber.chop(1);
    bool bOk = false;
    const qint64 nSize = baNumber.toLongLong(&bOk);
    // toLongLong alone would accept a leading sign or space, so the first byte must also be a
    // digit.
    if (!bOk || nSize < 0 || baNumber.isEmpty() || baNumber.at(0) < '0' || baNumber.at(0) > '9')
        return true;
    bIsLiteral = true;
    token.m_nType = CImapToken::String;
    if (!ReadLiteral(nSize, token.m_baValue, strError))
        return false;
    // The response goes on with the next line.
    return ReadLine(strError);
}

QByteArray CImapResponseReader::ParseAtom()
{
    const qsizetype nStart = m_nPos;
    int nBracketDepth = 0;
    while (m_nPos < m_baLine.size())
    {
        const char ch = m_baLine.at(m_nPos);
        if (ch == '[')
            ++nBracketDepth;
        else if (ch == ']' && nBracketDepth > 0)
            --nBracketDepth;
        else if (nBracketDepth == 0 && (ch == ' ' || ch == '(' || ch == ')'))
            break;
        ++m_nPos;
    }
    if (m_nPos == nStart)
        ++m_nPos; // never stand still on an unexpected byte
    return m_baLine.mid(nStart, m_nPos - nStart);
}
