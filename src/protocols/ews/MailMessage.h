#pragma once
// One message as the engine hands it over: the RFC 822 bytes exactly as
// fetched (never decoded into text), its Date header as a date-time and its
// MAPI message flags.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

class MailMessage
{
public:
    // MAPI PidTagMessageFlags bits.
    static constexpr quint32 MSGFLAG_READ = 0x0001;
    static constexpr quint32 MSGFLAG_UNSENT = 0x0008;

    MailMessage() = default;
    explicit MailMessage(QByteArray content);

    // Writes the bytes unchanged (the EML form of the message).
    bool Save(const QString& strPath, QString& strError) const;

    const QByteArray& Content() const { return m_content; }
    void SetContent(QByteArray content);

    // The Date header; invalid when there is none or it cannot be read.
    QDateTime Date() const { return m_dtDate; }

    // Flags of the message as a MAPI message. A migrated message is a
    // received one: the unsent (draft) bit is never reported.
    quint32 Flags() const { return m_nFlags; }
    void SetFlags(quint32 nFlags) { m_nFlags = nFlags & ~MSGFLAG_UNSENT; }

    // The RFC 5322 date-time of a Date header value (obsolete forms too).
    static QDateTime ParseDate(const QByteArray& strValue);
    // The unfolded value of the first header of that name in the header section.
    static QByteArray HeaderValue(const QByteArray& content, const QByteArray& strName);

private:
    QByteArray m_content;
    QDateTime m_dtDate;
    quint32 m_nFlags = MSGFLAG_READ;
};
