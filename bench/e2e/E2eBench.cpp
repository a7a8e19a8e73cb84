// Folder runs through the engine, from a Dovecot of its own into an
// Exchange server given by host, and curl's IMAP fetch of the same messages
// from the same Dovecot as the first half of the baseline (run-e2e.sh sends
// the recorded SOAP requests with curl for the second half).
//   bench_e2e FOLDER CERT KEY USER PASSWORD
// FOLDER: small (500 x 20 KB), medium (200 x 64 KB) or large (1 x 50 MB),
// each one folder that exists in the destination already; or many (100
// folders of 2 x 20 KB), each folder new to the destination.
// Settings (EwsHost, ExtraCaFile, DataFolder) come from FENWARP_CONFIG.
// A relay in front of Dovecot delays each of its answers by BENCH_RTT_MS
// (0 by default), for curl and the engine alike. Dovecot is warmed by one
// untimed curl pass before either side is timed; curl's time is what curl
// reports for its transfers, without its process start. Before each folder
// run the server is sent a marker request (GET /bench-folder-run-starts,
// through one HTTPS client kept for all of them). Only the folder runs are
// timed, and the engine's processor time is the process's during them less
// the relay's thread.
// Prints "name value" lines; imap_round_trips_before_first lists, for each
// folder run, the round trips of its IMAP commands before the one that
// fetched its first message (commands written together are one).
// BENCH_DEFAULT_HEAP=1 leaves the heap untuned.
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
#include <QMutex>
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

// Processor time of this process so far, all its threads.
CDelayRelay::ProcessorTime ProcessTime()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto us = [](const timeval& tv) { return qint64(tv.tv_sec) * 1000000 + tv.tv_usec; };
    return {us(usage.ru_utime), us(usage.ru_stime)};
}

// curl fetching every message of the folders over one connection; the sum of
// the times curl reports for its transfers, or -1. strFolders may be a curl
// range such as f[001-100].
qint64 CurlFetchMs(int nPort, const QString& strUser, const QString& strPassword, const QString& strFolders, int nCount,
                   QString& strError)
{
    QProcess curl;
    curl.setStandardOutputFile(QProcess::nullDevice());
    curl.start(QStringLiteral("curl"), {"-s", "-S", "-w", "%{stderr}%{time_total}\\n", "-u", strUser + ':' + strPassword,
                                        QStringLiteral("imap://127.0.0.1:%1/%2;MAILINDEX=[1-%3]")
                                            .arg(nPort)
                                            .arg(strFolders)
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

// What the IMAP clients sent through the relay: the bytes, and where each
// piece begins in them with the round trip it went out in.
struct CSentPiece
{
    qsizetype nOffset;
    qint64 nRoundTrip;
};

// The round trips of bytes nBegin to nEnd of what was sent (one folder run)
// before the round trip that carried the first fetch of a message; all of
// them when none did.
qint64 RoundTripsBeforeFirstFetch(const QByteArray& baSent, const QList<CSentPiece>& listPieces, qsizetype nBegin,
                                  qsizetype nEnd)
{
    qsizetype nFetchAt = -1;
    for (qsizetype nLine = nBegin; nLine < nEnd && nFetchAt < 0;) {
        qsizetype nLineEnd = baSent.indexOf('\n', nLine);
        if (nLineEnd < 0 || nLineEnd > nEnd)
            nLineEnd = nEnd;
        const QList<QByteArray> listWords = baSent.mid(nLine, nLineEnd - nLine).split(' ');
        if (listWords.size() > 2 && listWords[0].startsWith('A') && listWords[1] == "UID" && listWords[2] == "FETCH")
            nFetchAt = nLine;
        nLine = nLineEnd + 1;
    }
    qint64 nFirst = -1;
    qint64 nLast = -1;
    for (const CSentPiece& piece : listPieces) {
        if (piece.nOffset < nBegin || piece.nOffset >= nEnd)
            continue;
        if (nFetchAt >= 0 && piece.nOffset > nFetchAt)
            break;
        if (nFirst < 0)
            nFirst = piece.nRoundTrip;
        nLast = piece.nRoundTrip;
    }
    if (nFirst < 0)
        return 0;
    return nFetchAt >= 0 ? nLast - nFirst : nLast - nFirst + 1;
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
        return Fail(QStringLiteral("usage: bench_e2e small|medium|large|many CERT KEY USER PASSWORD"));
    const QString strKind = listArgs[1];
    const QString strUser = listArgs[4];
    const QString strPassword = listArgs[5];
    int nFolders = 1;
    int nCount = BenchSize(500, 5);
    qsizetype nSize = 20 * 1024;
    if (strKind == QLatin1String("medium")) {
        nCount = BenchSize(200, 3);
        nSize = 64 * 1024;
    } else if (strKind == QLatin1String("large")) {
        nCount = 1;
        nSize = BenchSize(50 * 1024 * 1024, 1024 * 1024);
    } else if (strKind == QLatin1String("many")) {
        nFolders = BenchSize(100, 5);
        nCount = 2;
    }
    // One folder is named by its kind; many are f001, f002...
    QStringList listFolders;
    for (int f = 1; f <= nFolders; ++f)
        listFolders.append(nFolders == 1 ? strKind : QStringLiteral("f%1").arg(f, 3, 10, QLatin1Char('0')));
    const QString strCurlFolders =
        nFolders == 1 ? strKind : QStringLiteral("f[001-%1]").arg(nFolders, 3, 10, QLatin1Char('0'));
    QString strError;
    if (!ApplyTlsSettings(strError))
        return Fail(strError);

    CDovecotServer dovecot;
    dovecot.AddUser(strUser, strPassword);
    dovecot.SetCertificate(listArgs[2], listArgs[3]);
    for (const QString& strFolder : listFolders) {
        for (int i = 0; i < nCount; ++i)
            dovecot.AddMessage(strUser, strFolder, MakeTestMessage(nSize, i));
    }
    if (!dovecot.Start(strError))
        return Fail(strError);
    // The relay is there at every delay, 0 included, so that curl and the
    // engine go the same road whatever the delay.
    CDelayRelay relay;
    QMutex sentLock;
    QByteArray baSent;
    QList<CSentPiece> listPieces;
    relay.SetRequestTap([&](const QByteArray& bytes, qint64 nRoundTrip) {
        const QMutexLocker locker(&sentLock);
        listPieces.append({baSent.size(), nRoundTrip});
        baSent += bytes;
    });
    if (!relay.Start(quint16(dovecot.PlainPort()), qEnvironmentVariableIntValue("BENCH_RTT_MS"), strError))
        return Fail(strError);
    const int nImapPort = relay.Port();
    const auto fnSentSize = [&] {
        const QMutexLocker locker(&sentLock);
        return baSent.size();
    };

    // Baseline, first half: curl fetches every message over one connection,
    // once untimed so that Dovecot has built its indexes and read the files.
    if (CurlFetchMs(nImapPort, strUser, strPassword, strCurlFolders, nCount, strError) < 0)
        return Fail(strError);
    const qint64 nCurlImapMs = CurlFetchMs(nImapPort, strUser, strPassword, strCurlFolders, nCount, strError);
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

    // A single folder exists in the destination before its run, as on the
    // second and later runs of a project.
    if (nFolders == 1) {
        std::unique_ptr<ExchangeFolderInfo> pCreated;
        if (!destination->m_client->CreateFolder(destination->m_mailboxInfo->RootUri, strKind, pCreated, strError))
            return Fail(QStringLiteral("destination folder: ") + strError);
    }

    QTemporaryFile history;
    if (!history.open())
        return Fail(QStringLiteral("no history file"));
    CSilentProgress progress;
    CHttpsClient marker;
    const QUrl markerUrl(
        QStringLiteral("https://%1/bench-folder-run-starts").arg(CAppSettings::Value(QStringLiteral("EwsHost"))));
    // Peak memory is measured from here: reset the high-water mark.
    ResetPeakMemory();
    const qint64 nBaselineKb = ProcessStatusKb("VmRSS:");
    qint64 nEngineMs = 0;
    CDelayRelay::ProcessorTime engineTime;
    // Where each folder run's commands begin in what the client sent.
    QList<qsizetype> listRunStarts;
    for (const QString& strFolder : listFolders) {
        CHttpResponse response;
        marker.Get(markerUrl, response, strError);
        listRunStarts.append(fnSentSize());
        const CDelayRelay::ProcessorTime processBefore = ProcessTime();
        const CDelayRelay::ProcessorTime relayBefore = relay.ThreadProcessorTime();
        QElapsedTimer timer;
        timer.start();
        const MigrateOutcome outcome =
            source->MigrateFolder(strFolder, strFolder, false, QDateTime(), QDateTime(), strError, &progress, 0, 0,
                                  &history, QStringLiteral("bench"), QString(), &destination, false, false, true);
        nEngineMs += timer.elapsed();
        const CDelayRelay::ProcessorTime relayAfter = relay.ThreadProcessorTime();
        const CDelayRelay::ProcessorTime processAfter = ProcessTime();
        engineTime.nUserUs += processAfter.nUserUs - processBefore.nUserUs - (relayAfter.nUserUs - relayBefore.nUserUs);
        engineTime.nSystemUs +=
            processAfter.nSystemUs - processBefore.nSystemUs - (relayAfter.nSystemUs - relayBefore.nSystemUs);
        if (outcome != MigrateOutcome::Finished)
            return Fail(QStringLiteral("run of %1 failed: ").arg(strFolder) + strError);
    }
    const qint64 nPeakKb = ProcessStatusKb("VmHWM:");
    QByteArray baRoundTrips;
    {
        const QMutexLocker locker(&sentLock);
        listRunStarts.append(baSent.size());
        for (qsizetype f = 0; f + 1 < listRunStarts.size(); ++f)
            baRoundTrips += ' ' + QByteArray::number(RoundTripsBeforeFirstFetch(baSent, listPieces, listRunStarts[f],
                                                                                listRunStarts[f + 1]));
    }
    std::printf("imap_round_trips_before_first%s\n", baRoundTrips.constData());
    std::printf("folders %d\nmessages %d\nengine_ms %lld\ncurl_imap_ms %lld\nbaseline_rss_kb %lld\npeak_rss_kb %lld\n"
                "largest_kb %lld\nengine_user_ms %lld\nengine_sys_ms %lld\n",
                nFolders, nFolders * nCount, nEngineMs, nCurlImapMs, nBaselineKb, nPeakKb, qint64(nSize / 1024),
                engineTime.nUserUs / 1000, engineTime.nSystemUs / 1000);
    return 0;
}
