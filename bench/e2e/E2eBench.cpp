// One folder run through the engine, from a Dovecot of its own into an
// Exchange server given by host, and curl's IMAP fetch of the same messages
// from the same Dovecot as the first half of the baseline (run.sh sends the
// recorded SOAP requests with curl for the second half).
//   bench_e2e FOLDER CERT KEY USER PASSWORD
// FOLDER: small (500 x 20 KB), medium (200 x 64 KB) or large (1 x 50 MB).
// Settings (EwsHost, ExtraCaFile, DataFolder) come from FENWARP_CONFIG.
// BENCH_RTT_MS=N puts a relay in front of Dovecot that delays each of its
// answers by N ms, for curl and the engine alike. Dovecot is warmed by one
// untimed curl pass before either side is timed; curl's time is what curl
// reports for its transfers, without its process start.
// Prints "name value" lines. BENCH_DEFAULT_HEAP=1 leaves the heap untuned.
#include "AppSettings.h"
#include "BenchSize.h"
#include "DelayRelay.h"
#include "DovecotServer.h"
#include "Globals.h"
#include "HeapTuning.h"
#include "HttpsClient.h"
#include "MailboxConnection.h"
#include "ProcessMemory.h"
#include "TestMessages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>
#include <cstdio>
#include <sys/resource.h>

namespace {
class CSilentProgress : public CRunListProgress
{
public:
    void SetItemText(int, int, const QString&) override {}
};

// Processor time of this process so far, user and system, in milliseconds.
QPair<qint64, qint64> CpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& tv) { return qint64(tv.tv_sec) * 1000 + tv.tv_usec / 1000; };
    return {ms(usage.ru_utime), ms(usage.ru_stime)};
}

// curl fetching every message of the folder over one connection; the sum of
// the times curl reports for its transfers, or -1.
qint64 CurlFetchMs(int nPort, const QString& strUser, const QString& strPassword, const QString& strFolder, int nCount,
                   QString& strError)
{
    QProcess curl;
    curl.setStandardOutputFile(QProcess::nullDevice());
    curl.start(QStringLiteral("curl"), {"-s", "-S", "-w", "%{stderr}%{time_total}\\n", "-u", strUser + ':' + strPassword,
                                        QStringLiteral("imap://127.0.0.1:%1/%2;MAILINDEX=[1-%3]")
                                            .arg(nPort)
                                            .arg(strFolder)
                                            .arg(nCount)});
    if (!curl.waitForFinished(1800000) || curl.exitCode() != 0) {
        strError = QStringLiteral("curl failed: ") + QString::fromLocal8Bit(curl.readAllStandardError());
        return -1;
    }
    double dSeconds = 0;
    for (const QByteArray& line : curl.readAllStandardError().split('\n'))
        dSeconds += line.toDouble();
    return qint64(dSeconds * 1000);
}

int Fail(const QString& strWhat)
{
    std::fprintf(stderr, "%s\n", qPrintable(strWhat));
    return 1;
}
} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariable("BENCH_DEFAULT_HEAP") != QLatin1String("1"))
        TuneHeapForMessageBuffers();
    QCoreApplication app(argc, argv);
    const QStringList listArgs = app.arguments();
    if (listArgs.size() < 6)
        return Fail(QStringLiteral("usage: bench_e2e small|medium|large CERT KEY USER PASSWORD"));
    const QString strFolder = listArgs[1];
    const QString strUser = listArgs[4];
    const QString strPassword = listArgs[5];
    int nCount = BenchSize(500, 5);
    qsizetype nSize = 20 * 1024;
    if (strFolder == QLatin1String("medium")) {
        nCount = BenchSize(200, 3);
        nSize = 64 * 1024;
    } else if (strFolder == QLatin1String("large")) {
        nCount = 1;
        nSize = BenchSize(50 * 1024 * 1024, 1024 * 1024);
    }
    QString strError;
    if (!ApplyTlsSettings(strError))
        return Fail(strError);

    CDovecotServer dovecot;
    dovecot.AddUser(strUser, strPassword);
    dovecot.SetCertificate(listArgs[2], listArgs[3]);
    for (int i = 0; i < nCount; ++i)
        dovecot.AddMessage(strUser, strFolder, MakeTestMessage(nSize, i));
    if (!dovecot.Start(strError))
        return Fail(strError);
    int nImapPort = dovecot.PlainPort();
    CDelayRelay relay;
    const int nRttMs = qEnvironmentVariableIntValue("BENCH_RTT_MS");
    if (nRttMs > 0) {
        if (!relay.Start(quint16(nImapPort), nRttMs, strError))
            return Fail(strError);
        nImapPort = relay.Port();
    }

    // Baseline, first half: curl fetches every message over one connection,
    // once untimed so that Dovecot has built its indexes and read the files.
    if (CurlFetchMs(nImapPort, strUser, strPassword, strFolder, nCount, strError) < 0)
        return Fail(strError);
    const qint64 nCurlImapMs = CurlFetchMs(nImapPort, strUser, strPassword, strFolder, nCount, strError);
    if (nCurlImapMs < 0)
        return Fail(strError);

    // The run worker's order: destination, then source.
    CMailboxConnectionHolder destination;
    CMailboxConnectionHolder source;
    if (!destination->Open365Account(strUser, strUser, strPassword, strError, QString(), true))
        return Fail(QStringLiteral("destination: ") + strError);
    if (!source->OpenImapAccount(strUser, strPassword, QStringLiteral("127.0.0.1"), nImapPort, 0, QString(),
                                 0, strError))
        return Fail(QStringLiteral("source: ") + strError);

    // A request the server's record shows where the folder run begins.
    {
        CHttpsClient marker;
        CHttpResponse response;
        marker.Get(QUrl(QStringLiteral("https://%1/bench-folder-run-starts")
                            .arg(CAppSettings::Value(QStringLiteral("EwsHost")))),
                   response, strError);
    }

    QTemporaryFile history;
    if (!history.open())
        return Fail(QStringLiteral("no history file"));
    CSilentProgress progress;
    // Peak memory is measured from here: reset the high-water mark.
    ResetPeakMemory();
    const qint64 nBaselineKb = ProcessStatusKb("VmRSS:");
    const QPair<qint64, qint64> cpuBefore = CpuMs();
    QElapsedTimer timer;
    timer.start();
    const MigrateOutcome outcome = source->MigrateFolder(strFolder, strFolder, false, QDateTime(), QDateTime(), strError,
                                                         &progress, 0, 0, &history, QStringLiteral("bench"), QString(),
                                                         &destination, false, false, true);
    const bool bOk = outcome == MigrateOutcome::Finished;
    const qint64 nEngineMs = timer.elapsed();
    const qint64 nPeakKb = ProcessStatusKb("VmHWM:");
    const QPair<qint64, qint64> cpuAfter = CpuMs();
    if (!bOk)
        return Fail(QStringLiteral("run failed: ") + strError);
    std::printf("messages %d\nengine_ms %lld\ncurl_imap_ms %lld\nbaseline_rss_kb %lld\npeak_rss_kb %lld\n"
                "largest_kb %lld\nengine_user_ms %lld\nengine_sys_ms %lld\n",
                nCount, nEngineMs, nCurlImapMs, nBaselineKb, nPeakKb, qint64(nSize / 1024),
                cpuAfter.first - cpuBefore.first, cpuAfter.second - cpuBefore.second);
    return 0;
}
