// Message upload through the EWS client, against a server given by URL.
//   bench_ews dump URL USER PASSWORD FOLDER  writes the SOAP envelopes the client
//                                            sends (same messages, same bytes)
//   bench_ews run  URL USER PASSWORD         uploads them and reports times and memory
// Messages: groups of sizes on both sides of one TLS record (1, 5, 13, 20 and
// 64 KB), then 3 of 25 MB, made here deterministically and held one at a
// time. "dump" also writes groups.txt: one line "<label> <count>" per group,
// in sending order.
#include "AppSettings.h"
#include "BenchSize.h"
#include "HeapTuning.h"
#include "IEWSClient.h"
#include "MailMessage.h"
#include "ProcessMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUuid>
#include <cstdio>
#include <iterator>

namespace {
struct ST_GROUP
{
    const char* pszLabel;
    int nCount;
    qsizetype nSize;
};
constexpr ST_GROUP kGroups[] = {{"1KB", 1000, 1024},       {"5KB", 1000, 5 * 1024},
                                {"13KB", 500, 13 * 1024},   {"20KB", 500, 20 * 1024},
                                {"64KB", 200, 64 * 1024},   {"25MB", 3, 25 * 1024 * 1024}};
constexpr qsizetype kLargeSize = 25 * 1024 * 1024;

// A group as this run sends it: at most 2 messages of at most 256 KB when tiny.
ST_GROUP RunGroup(const ST_GROUP& group)
{
    return {group.pszLabel, BenchSize(group.nCount, qMin(group.nCount, 2)),
            BenchSize(group.nSize, qMin<qsizetype>(group.nSize, 256 * 1024))};
}

QByteArray MakeMessage(int nIndex, qsizetype nSize)
{
    QByteArray bytes = "From: Sender <sender@example.org>\r\nTo: bench@contoso.test\r\nSubject: Message " +
                       QByteArray::number(nIndex) + "\r\nDate: Mon, 3 Jun 2019 11:22:33 +0200\r\n"
                       "Message-ID: <" + QByteArray::number(nIndex) + "@bench>\r\nMIME-Version: 1.0\r\n"
                       "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
    bytes.reserve(nSize);
    quint32 nSeed = 2166136261u ^ quint32(nIndex);
    while (bytes.size() < nSize) {
        for (int i = 0; i < 76 && bytes.size() < nSize; ++i) {
            nSeed = nSeed * 1664525u + 1013904223u;
            bytes.append(char('!' + (nSeed >> 24) % 90));
        }
        bytes.append("\r\n");
    }
    bytes.truncate(nSize);
    return bytes;
}

// fn(index, bytes, group index)
template <typename F>
void ForEachMessage(F fn)
{
    int nIndex = 0;
    for (int g = 0; g < int(std::size(kGroups)); ++g) {
        const ST_GROUP group = RunGroup(kGroups[g]);
        for (int i = 0; i < group.nCount; ++i, ++nIndex)
            fn(nIndex, MakeMessage(nIndex, group.nSize), g);
    }
}
} // namespace

int main(int argc, char* argv[])
{
    // As the program does at start-up; BENCH_DEFAULT_HEAP=1 leaves the heap untuned.
    if (qEnvironmentVariable("BENCH_DEFAULT_HEAP") != QLatin1String("1"))
        TuneHeapForMessageBuffers();
    QCoreApplication app(argc, argv);
    const QStringList listArgs = app.arguments();
    if (listArgs.size() < 5 || (listArgs[1] == QLatin1String("dump") && listArgs.size() < 6)) {
        std::fprintf(stderr, "usage: bench_ews dump|run URL USER PASSWORD [FOLDER]\n");
        return 2;
    }
    QString strError;
    if (!ApplyTlsSettings(strError)) {
        std::fprintf(stderr, "%s\n", qPrintable(strError));
        return 1;
    }
    const QString strUrl = listArgs[2];
    if (listArgs[1] == QLatin1String("dump")) {
        const QDir folder(listArgs[5]);
        CEwsService service;
        QFile groups(folder.filePath(QStringLiteral("groups.txt")));
        bool bOk = groups.open(QIODevice::WriteOnly);
        for (const ST_GROUP& group : kGroups)
            groups.write(QByteArray(group.pszLabel) + ' ' + QByteArray::number(RunGroup(group).nCount) + '\n');
        ForEachMessage([&](int nIndex, QByteArray bytes, int) {
            const MailMessage message(std::move(bytes));
            const CEwsNewMessage item = IEWSClient::AppendedItem(message, QUuid::createUuid().toString(QUuid::WithoutBraces));
            const QString strFolder = QStringLiteral("inbox");
            QFile file(folder.filePath(QStringLiteral("env%1.xml").arg(nIndex, 4, 10, QLatin1Char('0'))));
            bOk = bOk && file.open(QIODevice::WriteOnly) &&
                  file.write(service.WriteEnvelope(CCreateItemOperation::BodyWriter(strFolder, item),
                                                   CCreateItemOperation::SizeHint(item))) > 0;
        });
        return bOk ? 0 : 1;
    }

    QString strClientError;
    auto pClient = EWSClient::GetEWSClient(strUrl, NetworkCredential{listArgs[3], listArgs[4], {}}, 0, strClientError);
    if (!pClient) {
        std::fprintf(stderr, "login failed: %s\n", qPrintable(strClientError));
        return 1;
    }
    pClient->SetTimeout(600000);
    const qint64 nStartKb = ProcessStatusKb("VmHWM:");
    qint64 listNs[std::size(kGroups)] = {}; // summed in nanoseconds: one small upload takes less than a millisecond
    qint64 nBaselineKb = 0;
    int nFailed = 0;
    QElapsedTimer timer;
    int nSmallCount = 0;
    for (const ST_GROUP& group : kGroups)
        nSmallCount += group.nSize < kLargeSize ? RunGroup(group).nCount : 0;
    ForEachMessage([&](int nIndex, QByteArray bytes, int nGroup) {
        const MailMessage message(std::move(bytes));
        timer.start();
        QString strItem, strUploadError;
        if (!pClient->AppendMessage(message, strItem, strUploadError)) {
            if (++nFailed == 1)
                std::fprintf(stderr, "upload failed: %s\n", qPrintable(strUploadError));
        }
        listNs[nGroup] += timer.nsecsElapsed();
        if (nIndex == nSmallCount - 1)
            nBaselineKb = ProcessStatusKb("VmHWM:"); // the small ones are sent; no large one is made yet
    });
    const qint64 nPeakKb = ProcessStatusKb("VmHWM:");
    for (size_t g = 0; g < std::size(kGroups); ++g)
        std::printf("client_ms_%s %lld\n", kGroups[g].pszLabel, listNs[g] / 1000000);
    std::printf("start_rss_kb %lld\nbaseline_rss_kb %lld\npeak_rss_kb %lld\nlargest_kb %lld\nfailed %d\n", nStartKb,
                nBaselineKb, nPeakKb, qint64(RunGroup(kGroups[std::size(kGroups) - 1]).nSize / 1024), nFailed);
    return nFailed == 0 ? 0 : 1;
}
