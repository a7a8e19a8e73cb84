#pragma once
// When an EWS request is sent again, and how long the client waits first.
// One rule for every operation:
//  - a throttling answer (ErrorServerBusy or another throttling code, as a
//    SOAP fault or as the error of every item of the answer) waits the
//    server's BackOffMilliseconds, or backs off on its own when none is given;
//  - HTTP 503 and 429 wait what Retry-After says, or back off exponentially
//    (FirstBackOffMs, then twice as long each time);
//  - HTTP 401 (a login refused or a token expired during a run) logs in again
//    once through the re-login the connection installs, then resends.
// Only answers in which the server did nothing are retried. When no answer
// came (time-out, connection lost) the request may have been carried out, so
// it is not sent again. Every wait is capped at MaxWaitMs and ends early when
// the stop flag is raised; after MaxTries the last answer stands.
#include "EwsResponseReader.h"

#include <atomic>
#include <functional>

class CEwsRetryPolicy
{
public:
    static constexpr int MaxTries = 8;
    static constexpr int MaxWaitMs = 5 * 60 * 1000;
    static constexpr int FirstBackOffMs = 2000;

    // Sends the request once; false with a text when no answer came.
    using Attempt = std::function<bool(CHttpResponse& http, QString& strError)>;
    // Renews the login the request is sent with; false with the reason.
    using ReLogin = std::function<bool(QString& strError)>;
    // Waits nMs; false when Stop ended the wait. Tests replace it.
    using Waiter = std::function<bool(int nMs)>;

    void SetStopFlag(const std::atomic<bool>* pStop) { m_pStop = pStop; }
    void SetReLogin(ReLogin fnReLogin) { m_fnReLogin = std::move(fnReLogin); }
    void SetWaiter(Waiter fnWait) { m_fnWait = std::move(fnWait); }

    // Sends the request until its answer is final and reads that answer as
    // EwsResponseReader::Read does.
    bool Run(const Attempt& fnAttempt, CEwsResponse& response, CEwsError& error) const;

    // The codes with which Exchange says "not now" rather than "no".
    static bool IsThrottlingCode(const QString& strResponseCode);
    // The wait before the next try after try nTry (from 1) was answered with
    // http and, when the server gave one, a throttling error; -1 when that
    // answer is not retried.
    static int WaitBeforeRetry(int nTry, const CHttpResponse& http, const CEwsError& throttling);

private:
    bool Wait(int nMs) const;

    const std::atomic<bool>* m_pStop = nullptr;
    ReLogin m_fnReLogin;
    Waiter m_fnWait;
};
