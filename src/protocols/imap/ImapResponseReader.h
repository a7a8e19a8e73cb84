#pragma once
// Reads and parses server responses from a connected socket with blocking
// waits. Literals are read straight into their own buffer.
//
// One response is bounded: at most kMaxValues values and kMaxResponseMemory
// bytes besides its literals, whose bytes together stay within
// kMaxLiteralBytes. Waits end at the read time-out, at the deadline of the
// current command, or soon after the stop flag is raised.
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

    explicit CImapResponseReader(QAbstractSocket& socket);

    // Longest wait for the next bytes from the server, in milliseconds.
    void SetReadTimeout(int nMilliseconds) { m_nReadTimeout = nMilliseconds; }
    // The time the current command has for all of its answer, from now; each
    // literal the server announces adds time to read it at a modest rate.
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
    void ExtendDeadline(qint64 nMilliseconds);
    bool IsStopped() const { return m_pStop != nullptr && m_pStop->load(); }

    QAbstractSocket& m_socket;
    int m_nReadTimeout = 60000;
    QDeadlineTimer m_deadline = QDeadlineTimer::Forever;
    qint64 m_nDeadlineMs = 0;
    const std::atomic<bool>* m_pStop = nullptr;
    QByteArray m_baLine; // the current line, without CR LF
    qsizetype m_nPos = 0;
    // What the response being read holds so far.
    int m_nValues = 0;
    qint64 m_nMemory = 0;
    qint64 m_nLiteralBytes = 0;
};
