// The periodic re-login of a destination during a run.
#include "Globals.h"
#include "LoginSupport.h"
#include "Logs.h"
#include "MailboxConnection.h"

#include <QThread>

#include <chrono>

namespace {
// 45 minutes in milliseconds: 45 × 60 × 1000 = 2,700,000.
constexpr qint64 kReLoginAfterMs = 45LL * 60 * 1000;
constexpr int kRetryPauseMs = 10000;
constexpr int kStopPollMs = 50;

// Reads the steady clock, which wall-clock changes cannot move, so the differences taken in
// GetIf45MinOver are never negative because of a clock adjustment.
qint64 SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits nMs, or less when the run is stopped meanwhile.
void PauseUnlessStopped(int nMs)
{
    // Sleeps in slices of at most kStopPollMs, so a stop is noticed within about 50 ms. For nMs =
    // 120 the slices are 50, 50 and 20.
    for (int nWaited = 0; nWaited < nMs && !gbStop.load(); nWaited += kStopPollMs)
        QThread::msleep(static_cast<unsigned long>(qMin(kStopPollMs, nMs - nWaited)));
}
} // namespace

void CMailboxConnection::SetMonotonicClock(MonotonicClock fnClock)
{
    // An empty function puts the steady clock back, so m_fnClock is never left empty.
    m_fnClock = fnClock ? std::move(fnClock) : MonotonicClock(&SteadyMs);
}

void CMailboxConnection::MarkLastAction()
{
    m_dtLastAction = QDateTime::currentDateTime();
    if (!m_fnClock)
        m_fnClock = &SteadyMs;
    // The stamp is taken from the same clock that GetIf45MinOver reads, so the two can be
    // compared.
    m_nLastActionMs = m_fnClock();
}

// Returns true only when more than 2,700,000 ms have passed since the last stamp.
bool CMailboxConnection::GetIf45MinOver()
{
    if (!m_fnClock)
        m_fnClock = &SteadyMs;
    // The whole elapsed time counts, so a login never lapses after the first
    // hour of a run.
    if (m_fnClock() - m_nLastActionMs <= kReLoginAfterMs)
        return false;
    // Restamps on a true answer, so the next true comes only after another full interval.
    MarkLastAction();
    return true;
}

void CMailboxConnection::RefreshAccessToken()
{
    QString strError;
    // The first attempt needs no pause; a success returns at once.
    if (Open365Account(m_strDestinationMailBoxMFA, m_strLoginIdMFA, m_strLoginPasswordMFA, strError, m_strServerMFA,
                       true))
        return;
    // Retries every kRetryPauseMs until a login succeeds or the run is stopped. Nothing else ends
    // the loop.
    for (;;) {
        WriteInfoLogs("CCommonAsposeManager::RefreshAccessToken", __LINE__, __FILE__,
                      QStringLiteral("Waiting till connection establish...") + m_strDestinationMailBoxMFA,
                      QStringLiteral("ConnectionError"));
        WriteDeepErrorLogs("CCommonAsposeManager::RefreshAccessToken", __LINE__, __FILE__,
                           QStringLiteral("Waiting till connection establish ") + strError);
        PauseUnlessStopped(kRetryPauseMs);
        // A stop during the pause ends the loop without another login attempt.
        if (gbStop.load())
            return;
        // Cleared so that the next failure's log shows only its own error.
        strError.clear();
        if (Open365Account(m_strDestinationMailBoxMFA, m_strLoginIdMFA, m_strLoginPasswordMFA, strError,
                           m_strServerMFA, true))
            return;
    }
}

void CMailboxConnection::InstallRetryHooks()
{
    // Collects the services of both clients. A client that does not exist yields null, which is
    // skipped.
    for (CEwsService* pService : {m_client ? &m_client->Service() : nullptr,
                                  m_clientNormalEWS ? &m_clientNormalEWS->Transport() : nullptr}) {
        if (!pService)
            continue;
        pService->RetryPolicy().SetStopFlag(&gbStop);
        // When a service is refused, its retry policy calls RenewLogin on this connection.
        pService->RetryPolicy().SetReLogin([this](QString& strError) { return RenewLogin(strError); });
    }
}

bool CMailboxConnection::RenewLogin(QString& strError)
{
    WriteInfoLogs("CCommonAsposeManager::RenewLogin", __LINE__, __FILE__,
                  QStringLiteral("The server refused the login; logging in again ") + m_strDestinationMailBoxMFA,
                  QStringLiteral("ConnectionError"));
    // Restamped so that the periodic check does not renew again right after this.
    MarkLastAction();
    // A basic login has no token to renew, so it is reported as a success without a request.
    if (IsBasicLogin(m_strLoginIdMFA))
        return true;
    const QString strToken = GetTokenClientIdSecret(m_strLoginIdMFA, m_strLoginPasswordMFA, m_strServerMFA, strError);
    // An empty token means the request failed; strError holds the reason.
    if (strToken.isEmpty())
        return false;
    // Both clients get the same new token, whichever of them was refused.
    if (m_client)
        m_client->Service().SetBearerToken(strToken);
    if (m_clientNormalEWS)
        m_clientNormalEWS->SetCredentials(OAuthCredentials{strToken});
    return true;
}
