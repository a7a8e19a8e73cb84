#pragma once
// Reads and parses server responses from a connected socket with blocking
// waits. Literals are read straight into their own buffer.
//
// One response is bounded: at most kMaxValues values and kMaxResponseMemory
// bytes besides its literals, whose bytes together stay within
// kMaxLiteralBytes. A wait ends when no byte has come for the read time-out
// (the stall limit), at the deadline of the current command, or soon after
// the stop flag is raised.
#include "ImapResponse.h"

#include <QDeadlineTimer>
#include <QString>
#include <atomic>

class QAbstractSocket;

class CImapResponseReader
{
public:
    static constexpr int kMaxValues = 2000000;
    static constexpr qint64 kMaxResponseMemory = qint64(256) * 1024 * 1024;
    static constexpr qint64 kMaxLiteralBytes = qint64(1) << 30;
    static constexpr qint64 kLiteralBytesPerSecond = 100 * 1024;
    // Why a wait ended when the stop flag was raised.
    static constexpr const char* kStoppedText = "Stopped by the user.";

    explicit CImapResponseReader(QAbstractSocket& socket);

    // Longest wait for the next bytes from the server, in milliseconds.
    void SetReadTimeout(int nMilliseconds) { m_nReadTimeout = nMilliseconds; }
    // The time the current command has for all of its answer, from now.
    // Literal bytes add time as they arrive, at kLiteralBytesPerSecond, up
    // to kMaxLiteralBytes' worth per command: a steady transfer of a large
    // message goes on, a trickle gains next to nothing, and no command can
    // outlast nMilliseconds plus kMaxLiteralBytes at that rate.
    void SetDeadline(qint64 nMilliseconds);
    // Raised from another thread, it ends a wait within kStopPollMs.
    void SetStopFlag(const std::atomic<bool>* pStop) { m_pStop = pStop; }
    bool ReadResponse(CImapResponse& response, QString& strError);

private:
    bool WaitForMoreData(QString& strError);
    bool ReadLine(QString& strError);
    bool ReadLiteral(qint64 nSize, QByteArray& baLiteral, QString& strError);
    bool ParseTokens(QList<CImapToken>& listTokens, int nDepth, QString& strError);
    bool ParseQuoted(QByteArray& baValue, QString& strError);
    bool TryParseLiteral(CImapToken& token, bool& bIsLiteral, QString& strError);
    QByteArray ParseAtom();
    bool CountValue(const CImapToken& token, bool bLiteral, QString& strError);
    void CreditLiteralBytes(qint64 nBytes);
    // The time the literal bytes of the current command have earned.
    qint64 CreditedMs() const;
    QDeadlineTimer CommandDeadline() const;
    bool IsStopped() const { return m_pStop != nullptr && m_pStop->load(); }

    QAbstractSocket& m_socket;
    int m_nReadTimeout = 60000;
    QDeadlineTimer m_baseDeadline = QDeadlineTimer::Forever;
    qint64 m_nBaseDeadlineMs = 0;
    qint64 m_nCreditedBytes = 0; // literal bytes this command has received
    const std::atomic<bool>* m_pStop = nullptr;
    QByteArray m_baLine; // the current line, without CR LF
    qsizetype m_nPos = 0;
    // What the response being read holds so far.
    int m_nValues = 0;
    qint64 m_nMemory = 0;
    qint64 m_nLiteralBytes = 0;
};
