// Fetch speed and memory of the IMAP client against Dovecot, with curl's
// IMAP client on the same messages in the same run as the baseline. Both are
// timed the same way: from the start of their process to its end (start-up,
// connect, login, select, fetch, logout).
//
//   bench_imap                      the whole benchmark (starts Dovecot)
//   bench_imap --fetch PORT FOLDER N   one fetch pass of our client; prints
//                                   "<ms> <peak kB over baseline> <baseline kB>"
#include "BenchSize.h"
#include "DovecotServer.h"
#include "ImapClient.h"
#include "ProcessMemory.h"
#include "TestMessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>

namespace
{
// Account that the benchmark adds to Dovecot and that both clients log in with.
const QString kUser = "bench";
const QString kPassword = "bench-pass";

// Child pass of our client: connecting, logging in and selecting happen before timing, and only
// the fetch loop is timed. It prints elapsed ms, peak growth in kB, the baseline in kB and the
// total fetched bytes, or returns 1 with the error on stderr.
int RunFetch(int nPort, const QString& strFolder, int nCount)
{
    CImapClient client;
    client.SetPort(nPort);
    QString strError;
    if (!client.Connect("127.0.0.1", strError) || !client.Login(kUser, kPassword, strError) ||
        !client.SelectMailbox(strFolder, strError))
    {
        std::fprintf(stderr, "%s\n", qPrintable(strError));
        return 1;
    }
    // Peak memory is measured from here: reset the high-water mark.
    ResetPeakMemory();
    // Resetting the high-water mark first makes VmHWM later reflect only the fetch: with a
    // baseline of 20000 kB and VmHWM at 35000 kB, the growth reported is 15000 kB.
    const qint64 nBaseline = ProcessStatusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    qint64 nBytes = 0;
    // Messages are fetched by sequence number 1..nCount, so the folder must hold at least nCount
    // messages.
    for (int i = 1; i <= nCount; ++i)
    {
        CImapFetchedMessage message;
        if (!client.FetchSingle(quint32(i), false, message, strError))
        {
            std::fprintf(stderr, "%s\n", qPrintable(strError));
            return 1;
        }
        nBytes += message.m_baMime.size();
    }
    const qint64 nElapsed = timer.elapsed();
    const qint64 nPeak = ProcessStatusKb("VmHWM:");
    client.Disconnect();
    std::printf("%lld %lld %lld %lld\n", qint64(nElapsed), qint64(nPeak - nBaseline), qint64(nBaseline), qint64(nBytes));
    return 0;
}

// Result of one pass; nMs stays -1 until a pass succeeds, which the best-of loop reads as no
// result yet.
struct ST_RUN
{
    // The best-of-three loop in RunBenchmark treats -1 as having no best time yet.
    qint64 nMs = -1;
    qint64 nPeakKb = 0;
    qint64 nBaselineKb = 0;
};

// Times the whole child process from here, so start-up, connect and logout count as they do for
// curl; the child's own fetch time, field 0, is not used.
bool RunOurs(int nPort, const QString& strFolder, int nCount, ST_RUN& run)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(QCoreApplication::applicationFilePath(),
                  {"--fetch", QString::number(nPort), strFolder, QString::number(nCount)});
    // A child that runs past ten minutes or exits non-zero makes the pass fail.
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
    {
        std::fprintf(stderr, "fetch pass failed: %s\n", process.readAllStandardError().constData());
        return false;
    }
    const QList<QByteArray> listValues = process.readAllStandardOutput().trimmed().split(' ');
    run.nMs = timer.elapsed();
    // A missing field gives an empty value, which reads as 0.
    run.nPeakKb = listValues.value(1).toLongLong();
    run.nBaselineKb = listValues.value(2).toLongLong();
    return true;
}

// curl's MAILINDEX range [1-N] fetches each message in turn; its output goes to the null device,
// and only the time is kept, so the memory fields stay 0.
bool RunCurl(int nPort, const QString& strFolder, int nCount, ST_RUN& run)
{
    // One curl process, one connection, every message by its index.
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start("curl", {"-s", "-S", "-u", kUser + ":" + kPassword,
                           QString("imap://127.0.0.1:%1/%2;MAILINDEX=[1-%3]").arg(nPort).arg(strFolder).arg(nCount)});
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
    {
        std::fprintf(stderr, "curl failed: %s\n", process.readAllStandardError().constData());
        return false;
    }
    run.nMs = timer.elapsed();
    return true;
}

int RunBenchmark()
{
    if (!CDovecotServer::IsAvailable() || QStandardPaths::findExecutable("curl").isEmpty())
    {
        std::fprintf(stderr, "dovecot and curl are needed\n");
        return 1;
    }
    CDovecotServer server;
    server.AddUser(kUser, kPassword);
    // The TLS port is not used; Dovecot still wants a certificate.
    QProcess openssl;
    // The process id in the directory name keeps concurrent runs apart; the directory is removed
    // at the end of a full run.
    const QString strDir = QDir::tempPath() + "/fenwarp-bench-imap-" + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(strDir);
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
                              "-keyout", strDir + "/key.pem", "-out", strDir + "/cert.pem"});
    openssl.waitForFinished(60000);
    server.SetCertificate(strDir + "/cert.pem", strDir + "/key.pem");
    const int nSmall = BenchSize(2000, 5);
    const int nLarge = BenchSize(20, 1);
    // The large messages set the size against which peak memory is judged at the end.
    const qsizetype nLargeSize = BenchSize<qsizetype>(5 * 1024 * 1024, 64 * 1024);
    for (int i = 0; i < nSmall; ++i)
        server.AddMessage(kUser, "Small", MakeTestMessage(5 * 1024, i));
    for (int i = 0; i < nLarge; ++i)
        server.AddMessage(kUser, "Large", MakeTestMessage(nLargeSize, 10000 + i));
    QString strError;
    if (!server.Start(strError))
    {
        std::fprintf(stderr, "%s\n", qPrintable(strError));
        return 1;
    }
    // A first pass of each lets Dovecot build its indexes; then the best of three.
    const struct
    {
        const char* pszFolder;
        int nCount;
    } kSets[] = {{"Small", nSmall}, {"Large", nLarge}};
    std::printf("IMAP fetch: our client against curl, same Dovecot, same messages (best of 3)\n");
    qint64 nOursTotal = 0;
    qint64 nCurlTotal = 0;
    qint64 nPeakKb = 0;
    qint64 nBaselineKb = 0;
    for (const auto& set : kSets)
    {
        ST_RUN warm;
        // Warm-up pass: its result and success are both ignored.
        RunCurl(server.PlainPort(), set.pszFolder, set.nCount, warm);
        ST_RUN bestOurs;
        ST_RUN bestCurl;
        for (int nPass = 0; nPass < 3; ++nPass)
        {
            ST_RUN ours;
            ST_RUN curl;
            if (!RunOurs(server.PlainPort(), set.pszFolder, set.nCount, ours) ||
                !RunCurl(server.PlainPort(), set.pszFolder, set.nCount, curl))
                return 1;
            // The best run is the fastest run; the first successful pass always sets it because
            // its nMs is -1.
            if (bestOurs.nMs < 0 || ours.nMs < bestOurs.nMs)
                bestOurs = ours;
            if (bestCurl.nMs < 0 || curl.nMs < bestCurl.nMs)
                bestCurl = curl;
            // Memory is the worst over all passes of both sets, not that of the fastest run.
            nPeakKb = qMax(nPeakKb, ours.nPeakKb);
            nBaselineKb = qMax(nBaselineKb, ours.nBaselineKb);
        }
        std::printf("  %-5s %5d messages: ours %6lld ms, curl %6lld ms, ratio ours/curl %.2f\n", set.pszFolder,
                    set.nCount, bestOurs.nMs, bestCurl.nMs, double(bestOurs.nMs) / double(qMax<qint64>(bestCurl.nMs, 1)));
        nOursTotal += bestOurs.nMs;
        nCurlTotal += bestCurl.nMs;
    }
    std::printf("  total: ours %lld ms, curl %lld ms, time ratio ours/curl %.2f (target <= 1.0)\n", nOursTotal,
                nCurlTotal, double(nOursTotal) / double(qMax<qint64>(nCurlTotal, 1)));
    std::printf("  peak memory while fetching: %lld kB over a baseline of %lld kB after login; largest message %lld kB; "
                "ratio %.2f (target <= 3)\n",
                nPeakKb, nBaselineKb, qint64(nLargeSize / 1024), double(nPeakKb) / double(nLargeSize / 1024));
    QDir(strDir).removeRecursively();
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList listArgs = app.arguments();
    // Exactly four arguments after the program name, the first being --fetch, select the child
    // pass; anything else runs the whole benchmark.
    if (listArgs.size() == 5 && listArgs.at(1) == "--fetch")
        return RunFetch(listArgs.at(2).toInt(), listArgs.at(3), listArgs.at(4).toInt());
    return RunBenchmark();
}
