#pragma once
// An upload body made of an envelope's text before and after its MIME content
// and, between them, the base64 of the message bytes, produced as it is read.
// A large message is thus sent without a second, encoded copy in memory. The
// device is random-access, so a request can be sent again (after a login
// challenge) from the start.
#include <QByteArray>
#include <QIODevice>

class CBase64EnvelopeDevice : public QIODevice
{
    Q_OBJECT
public:
    CBase64EnvelopeDevice(QByteArray prefix, QByteArray content, QByteArray suffix, QObject* pParent = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override;

protected:
    qint64 readData(char* pData, qint64 nMaxLength) override;
    qint64 writeData(const char* pData, qint64 nLength) override;

private:
    qint64 EncodedLength() const { return (m_content.size() + 2) / 3 * 4; }

    QByteArray m_prefix;
    QByteArray m_content;
    QByteArray m_suffix;
};
