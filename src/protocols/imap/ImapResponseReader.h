#pragma once
// Reads and parses server responses from a connected socket with blocking
// waits. Literals of any size are read straight into their own buffer.
#include "ImapResponse.h"

#include <QString>

class QAbstractSocket;

class CImapResponseReader
{
public:
    explicit CImapResponseReader(QAbstractSocket& socket);

    // Longest wait for the next bytes from the server, in milliseconds.
    void SetReadTimeout(int nMilliseconds) { m_nReadTimeout = nMilliseconds; }
    bool ReadResponse(CImapResponse& response, QString& strError);

private:
    bool WaitForMoreData(QString& strError);
    bool ReadLine(QString& strError);
    bool ReadLiteral(qint64 nSize, QByteArray& baLiteral, QString& strError);
    bool ParseTokens(QList<CImapToken>& listTokens, int nDepth, QString& strError);
    bool ParseQuoted(QByteArray& baValue, QString& strError);
    bool TryParseLiteral(CImapToken& token, bool& bIsLiteral, QString& strError);
    QByteArray ParseAtom();

    QAbstractSocket& m_socket;
    int m_nReadTimeout = 60000;
    QByteArray m_baLine; // the current line, without CR LF
    qsizetype m_nPos = 0;
};
