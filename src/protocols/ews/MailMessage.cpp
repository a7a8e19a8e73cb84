/*
 * Keeps a message's raw bytes and derives its date from its own Date header whenever the content
 * is set. HeaderValue scans only the header section, line by line, and unfolds continuation lines.
 * ParseDate reads the RFC 5322 date-time, including two- and three-digit years and a few North
 * American zone names. Save writes the bytes back unchanged.
 */
#include "MailMessage.h"

#include <QFile>

MailMessage::MailMessage(QByteArray content)
{
    // Goes through SetContent, so the date is parsed on construction too.
    SetContent(std::move(content));
}

void MailMessage::SetContent(QByteArray content)
{
    m_content = std::move(content);
    // Parsed again on each set, so Date() always matches the current content. A missing header
    // gives an empty value and so an invalid date.
    m_dtDate = ParseDate(HeaderValue(m_content, "Date"));
}

bool MailMessage::Save(const QString& strPath, QString& strError) const
{
    QFile file(strPath);
    // A short write counts as a failure, just like a failed open. The file is truncated first.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(m_content) != m_content.size()) {
        strError = QStringLiteral("Could not write the file \"%1\": %2").arg(strPath, file.errorString());
        return false;
    }
    return true;
}

QByteArray MailMessage::HeaderValue(const QByteArray& content, const QByteArray& strName)
{
    qsizetype nAt = 0;
    // Lines may end in CRLF or LF, and the last line needs no line break. The first empty line
    // ends the search.
    while (nAt < content.size()) {
        qsizetype nEnd = content.indexOf('\n', nAt);
        if (nEnd < 0)
            nEnd = content.size();
        QByteArray line = content.mid(nAt, nEnd - nAt);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            break; // end of the header section
        nAt = nEnd + 1;
        const qsizetype nColon = line.indexOf(':');
        // A line without a colon, or with the colon first, is skipped. The name is trimmed and
        // compared ignoring case, so "date :" matches "Date".
        if (nColon <= 0 || line.left(nColon).trimmed().compare(strName, Qt::CaseInsensitive) != 0)
            continue;
        // Example: "Subject: a\r\n\tb\r\n" gives " a", then " a b", and simplified() returns "a
        // b".
        QByteArray value = line.mid(nColon + 1);
        // Continuation lines start with a blank.
        while (nAt < content.size() && (content[nAt] == ' ' || content[nAt] == '\t')) {
            qsizetype nNext = content.indexOf('\n', nAt);
            if (nNext < 0)
                nNext = content.size();
            QByteArray more = content.mid(nAt, nNext - nAt);
            if (more.endsWith('\r'))
                more.chop(1);
            value += ' ' + more.trimmed();
            nAt = nNext + 1;
        }
        return value.simplified();
    }
    return QByteArray();
}

QDateTime MailMessage::ParseDate(const QByteArray& strValue)
{
    // Drop comments, then read [day ","] d month y hh:mm[:ss] zone.
    QByteArray text;
    // Comments nest: each '(' raises the depth and characters are kept only at depth zero, so "(a
    // (b) c)" is dropped whole.
    int nDepth = 0;
    for (char ch : strValue) {
        if (ch == '(')
            ++nDepth;
        else if (ch == ')' && nDepth > 0)
            --nDepth;
        else if (nDepth == 0)
            text += ch;
    }
    // Commas become blanks, so "Tue,1 Jul" and "Tue, 1 Jul" split the same way.
    text.replace(',', ' ');
    QList<QByteArray> listParts = text.simplified().split(' ');
    // Example: "Tue, 1 Jul 2003 10:52:37 +0200" splits into six parts, and dropping "Tue" leaves
    // day 1, month Jul, year 2003, the time and the zone.
    if (!listParts.isEmpty() && !listParts.first().isEmpty() && !QChar(listParts.first()[0]).isDigit())
        listParts.removeFirst(); // day of the week
    if (listParts.size() < 4)
        return QDateTime();
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    bool bDay = false, bYear = false;
    const int nDay = listParts[0].toInt(&bDay);
    int nMonth = 0;
    // Only the first three letters count, ignoring case, so "July" and "JUL" both give 7.
    const QByteArray strMonth = listParts[1].left(3).toLower();
    for (int i = 0; i < 12; ++i) {
        if (strMonth == kMonths[i])
            nMonth = i + 1;
    }
    int nYear = listParts[2].toInt(&bYear);
    if (!bDay || !bYear || nMonth == 0)
        return QDateTime();
    // "03" becomes 2003, "99" becomes 1999 and "103" becomes 2003; four-digit years are kept as
    // they are.
    if (listParts[2].size() <= 2)
        nYear += nYear < 50 ? 2000 : 1900;
    else if (listParts[2].size() == 3)
        nYear += 1900;
    const QList<QByteArray> listTime = listParts[3].split(':');
    if (listTime.size() < 2)
        return QDateTime();
    bool bH = false, bM = false, bS = true;
    const int nHour = listTime[0].toInt(&bH);
    const int nMinute = listTime[1].toInt(&bM);
    const int nSecond = listTime.size() > 2 ? listTime[2].toInt(&bS) : 0;
    const QDate date(nYear, nMonth, nDay);
    // QTime has no leap second, so a second of 60 is read as 59.
    const QTime time(nHour, nMinute, nSecond == 60 ? 59 : nSecond);
    if (!bH || !bM || !bS || !date.isValid() || !time.isValid())
        return QDateTime();

    int nOffsetSeconds = 0;
    const QByteArray strZone = listParts.size() > 4 ? listParts[4] : QByteArray();
    // "+0200" reads as 200, giving 2*3600 = 7200 seconds. "-0130" reads as 130, giving 3600 +
    // 30*60 = 5400, negated to -5400.
    if ((strZone.startsWith('+') || strZone.startsWith('-')) && strZone.size() == 5) {
        bool bZone = false;
        const int nValue = strZone.mid(1).toInt(&bZone);
        if (bZone)
            nOffsetSeconds = (nValue / 100 * 3600 + nValue % 100 * 60) * (strZone[0] == '-' ? -1 : 1);
    } else {
        // A zone name not in this table, or a missing zone, leaves the offset at zero, that is
        // UTC.
        static const struct
        {
            const char* pszName;
            int nHours;
        } kZones[] = {{"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
        for (const auto& zone : kZones) {
            if (strZone.toUpper() == zone.pszName)
                nOffsetSeconds = zone.nHours * 3600;
        }
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, nOffsetSeconds);
}
