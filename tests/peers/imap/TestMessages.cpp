/*
 * Builds test messages of an exact byte count: a fixed header naming the seed, then body lines of
 * pseudo-random characters, each ending in CR LF. The same seed always gives the same bytes.
 */
#include "TestMessages.h"

QByteArray MakeTestMessage(qsizetype nSize, int nSeed)
{
    QByteArray baMessage = "From: Sender <sender@example.com>\r\n"
                           "To: Receiver <receiver@example.com>\r\n"
                           "Subject: Test message " +
                           QByteArray::number(nSeed) +
                           "\r\n"
                           "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
                           "Message-ID: <" +
                           QByteArray::number(nSeed) +
                           "@example.com>\r\n"
                           "\r\n";
    baMessage.reserve(nSize);
    const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The seed is scrambled once and then advanced by a linear congruential step for each
    // character, so neighbouring seeds give unrelated bodies.
    quint32 nState = quint32(nSeed) * 2654435761u + 12345u;
    // Lines of up to 76 characters; the last line takes what is left.
    while (baMessage.size() < nSize)
    {
        const qsizetype nLeft = nSize - baMessage.size();
        // The guard of 81 keeps at least 3 bytes for the last line, so nLine is never below 1.
        // With 81 left, 76 characters and CR LF leave 3, then 1 character and CR LF end it. With
        // 80 left, one line of 78 characters ends it.
        const qsizetype nLine = nLeft >= 78 + 3 ? 76 : nLeft - 2;
        for (qsizetype i = 0; i < nLine; ++i)
        {
            nState = nState * 1103515245u + 12345u;
            // sizeof(kChars) - 1 drops the terminating NUL, so the index runs over the 64 listed
            // characters.
            baMessage.append(kChars[(nState >> 16) % (sizeof(kChars) - 1)]);
        }
        baMessage.append("\r\n");
    }
    return baMessage;
}
