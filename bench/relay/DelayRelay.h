#pragma once
// A loopback relay that makes a local server look far away: it listens on a
// free port of 127.0.0.1 and passes every connection on to a target port
// there; what the target sends reaches the client a fixed number of
// milliseconds late (what the client sends goes on at once), so every
// request-answer round trip takes that much longer; a delay of 0 passes the
// bytes on as soon as they come. The bytes pass through unchanged, TLS
// included, and the relay holds only a bounded amount of each direction. It
// runs on a thread of its own, so the thread that starts it may block in its
// own calls.
//
// It counts round trips over all its connections together: what clients
// send after an answer has reached any of them starts the next round trip;
// what they send before an answer comes back belongs to the round trip
// already under way (a batch of requests written together is one). With no
// delay, answers can reach a client while it is still writing its batch,
// which then counts as more than one.
#include <QByteArray>
#include <QThread>

#include <atomic>
#include <functional>

class CDelayRelay : public QThread
{
public:
    // Sees every piece the clients send, on the relay's thread, before it
    // goes on, with the number of the round trip it belongs to (from 1).
    using RequestTap = std::function<void(const QByteArray& bytes, qint64 nRoundTrip)>;
    // Processor time in microseconds.
    struct ProcessorTime
    {
        qint64 nUserUs = 0;
        qint64 nSystemUs = 0;
    };

    ~CDelayRelay() override;
    // Set before Start.
    void SetRequestTap(RequestTap fnTap) { m_fnTap = std::move(fnTap); }
    // Starts listening; false with a text when no port could be had.
    bool Start(quint16 nTargetPort, int nDelayMs, QString& strError);
    quint16 Port() const { return m_nPort; }
    // Stops the relay and closes its connections (also done by the destructor).
    void Stop();
    // What the relay's thread has used so far: the part of a process's
    // processor time that is the relay's, not its own. Asked of the relay's
    // thread, so only while the relay runs.
    ProcessorTime ThreadProcessorTime();

protected:
    void run() override;

private:
    quint16 m_nTargetPort = 0;
    int m_nDelayMs = 0;
    RequestTap m_fnTap;
    std::atomic<quint16> m_nPort{0};
    // An object of the relay's thread, to run calls there; set while it runs.
    std::atomic<QObject*> m_pThreadContext{nullptr};
    QString m_strError;
};
