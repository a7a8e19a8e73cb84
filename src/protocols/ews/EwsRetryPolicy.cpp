/*
 * Runs the retry loop around one EWS request. Each try sends the request and reads the answer,
 * then returns, logs in again once on 401, or waits and resends. It resends after a throttling
 * fault, after an answer in which every item was throttled, and after HTTP 503 or 429. The wait is
 * the server's BackOffMilliseconds, else Retry-After, else an exponential back-off, always capped
 * at MaxWaitMs.
 */
#include "EwsRetryPolicy.h"

#include <QDateTime>
#include <QThread>

namespace {
// Waits sleep in slices of this length, so a raised stop flag ends them within about 50 ms.
constexpr int kStopPollMs = 50;

const char* const kThrottlingCodes[] = {
    "ErrorServerBusy",
    "ErrorTooManyObjectsOpened",
    "ErrorExceededConnectionCount",
    "ErrorInternalServerTransientError",
};

int Capped(qint64 nMs)
{
    return int(qBound(qint64(0), nMs, qint64(CEwsRetryPolicy::MaxWaitMs)));
}

// Retry-After in seconds or as an HTTP date; -1 when absent or unreadable.
qint64 RetryAfterMs(const CHttpResponse& http)
{
    const QByteArray strValue = http.Header("Retry-After").trimmed();
    if (strValue.isEmpty())
        return -1;
    bool bNumber = false;
    const qint64 nSeconds = strValue.toLongLong(&bNumber);
    if (bNumber)
        return nSeconds >= 0 ? qMin<qint64>(nSeconds, CEwsRetryPolicy::MaxWaitMs) * 1000 : -1;
    // An HTTP date ends in "GMT", which the RFC 2822 reader wants as an offset.
    QString strDate = QString::fromLatin1(strValue);
    if (strDate.endsWith(QLatin1String(" GMT")))
        strDate = strDate.chopped(3) + QStringLiteral("+0000");
    const QDateTime dtAt = QDateTime::fromString(strDate, Qt::RFC2822Date);
    return dtAt.isValid() ? qMax(qint64(0), QDateTime::currentDateTimeUtc().msecsTo(dtAt)) : -1;
}

qint64 ExponentialMs(int nTry)
{
    // Try 1 waits FirstBackOffMs, try 2 twice that, try 3 four times: 2000, 4000, 8000 ms. The
    // shift is bounded at 20, and Capped limits the result.
    return qint64(CEwsRetryPolicy::FirstBackOffMs) << qBound(0, nTry - 1, 20);
}

// The error of the items when every item of a read answer was throttled.
bool AllItemsThrottled(const CEwsResponse& response, CEwsError& error)
{
    const QList<const CEwsXmlElement*> listMessages = EwsResponseReader::ResponseMessages(*response.pOperation);
    if (listMessages.isEmpty())
        return false;
    for (const CEwsXmlElement* pMessage : listMessages) {
        CEwsError itemError;
        // One item that succeeded, or failed with a non-throttling code, makes the answer final.
        // Only the first item's error is kept to drive the wait.
        if (EwsResponseReader::MessageSucceeded(*pMessage, itemError) ||
            !CEwsRetryPolicy::IsThrottlingCode(itemError.strResponseCode))
            return false;
        if (pMessage == listMessages.first())
            error = itemError;
    }
    return true;
}
} // namespace

bool CEwsRetryPolicy::IsThrottlingCode(const QString& strResponseCode)
{
    for (const char* pszCode : kThrottlingCodes) {
        if (strResponseCode == QLatin1String(pszCode))
            return true;
    }
    return false;
}

int CEwsRetryPolicy::WaitBeforeRetry(int nTry, const CHttpResponse& http, const CEwsError& throttling)
{
    const bool bThrottled = IsThrottlingCode(throttling.strResponseCode);
    if (bThrottled && throttling.nBackOffMs >= 0)
        return Capped(throttling.nBackOffMs);
    if (!bThrottled && http.nStatusCode != 503 && http.nStatusCode != 429)
        return -1;
    const qint64 nRetryAfterMs = RetryAfterMs(http);
    return Capped(nRetryAfterMs >= 0 ? nRetryAfterMs : ExponentialMs(nTry));
}

bool CEwsRetryPolicy::Wait(int nMs) const
{
    if (m_fnWait)
        return m_fnWait(nMs);
    for (int nWaited = 0; nWaited < nMs; nWaited += kStopPollMs) {
        if (m_pStop && m_pStop->load())
            return false;
        QThread::msleep(static_cast<unsigned long>(qMin(kStopPollMs, nMs - nWaited)));
    }
    return !(m_pStop && m_pStop->load());
}

bool CEwsRetryPolicy::Run(const Attempt& fnAttempt, CEwsResponse& response, CEwsError& error) const
{
    bool bReLoggedIn = false;
    for (int nTry = 1;; ++nTry) {
        error.Clear();
        CHttpResponse http;
        QString strTransportError;
        if (!fnAttempt(http, strTransportError)) {
            error.strMessage = strTransportError;
            return false;
        }
        const bool bOk = EwsResponseReader::Read(http, response, error);
        // On the last try the answer is returned as read, even when it was throttled.
        if (nTry >= MaxTries)
            return bOk;
        // A 401 is retried once, and only when a re-login is installed and succeeds. The login's
        // own error text is dropped, so error keeps what the 401 answer said.
        if (http.nStatusCode == 401) {
            if (bReLoggedIn || !m_fnReLogin)
                return false;
            bReLoggedIn = true;
            QString strLoginError;
            if (!m_fnReLogin(strLoginError))
                return false;
            continue;
        }
        CEwsError throttling;
        if (!bOk)
            throttling = error;
        else if (!AllItemsThrottled(response, throttling))
            return true;
        const int nWaitMs = WaitBeforeRetry(nTry, http, throttling);
        // A stop, or an answer that is not retried, returns the last read result, so a throttled
        // but readable answer still counts as success.
        if (nWaitMs < 0 || !Wait(nWaitMs))
            return bOk;
    }
}
