// The fake Exchange server as a program, for benchmarks and manual runs.
// Usage: fake_exchange_server CERT KEY USER PASSWORD [PORT]
// Serves USER's mailbox (USER is its address) with USER/PASSWORD as login,
// prints "PORT <n>" once listening, and stops when its standard input closes.
// With the environment variable FAKE_EXCHANGE_RECORD naming a folder, every
// request that was not refused for want of a login is written there when the
// server stops: the body as <n>.xml, and one line "<n> <path> <SOAPAction>"
// per request in index.txt (for replaying the same requests with curl).
#include "FakeExchange.h"
#include "FakeHttpsServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

namespace {
void WriteRecord(const CFakeHttpsServer& server, const QDir& folder)
{
    QFile index(folder.filePath(QStringLiteral("index.txt")));
    if (!index.open(QIODevice::WriteOnly))
        return;
    int nNumber = 0;
    for (const CFakeLoggedExchange& exchange : server.RequestLog()) {
        if (exchange.reply.nStatus == 401)
            continue;
        const QByteArray strName = QByteArray::number(nNumber++).rightJustified(6, '0');
        QFile body(folder.filePath(QString::fromLatin1(strName + ".xml")));
        if (body.open(QIODevice::WriteOnly))
            body.write(exchange.request.body);
        index.write(strName + ' ' + exchange.request.strPath.toUtf8() + ' ' + exchange.request.Header("SOAPAction") +
                    '\n');
    }
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList listArgs = app.arguments();
    if (listArgs.size() < 5) {
        std::fprintf(stderr, "usage: fake_exchange_server CERT KEY USER PASSWORD [PORT]\n");
        return 2;
    }
    const QString strRecordDir = qEnvironmentVariable("FAKE_EXCHANGE_RECORD");
    CFakeHttpsServer server;
    server.SetLogBodies(!strRecordDir.isEmpty());
    CFakeExchange exchange(server);
    exchange.AddMailbox(listArgs[3]);
    exchange.AddLogin(listArgs[3], listArgs[4], true);
    QString strError;
    if (!server.Start(listArgs[1], listArgs[2], strError, quint16(listArgs.value(5).toUInt()))) {
        std::fprintf(stderr, "cannot start: %s\n", qPrintable(strError));
        return 1;
    }
    std::printf("PORT %u\n", unsigned(server.Port()));
    std::fflush(stdout);
    QSocketNotifier stdinNotifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinNotifier, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0)
            app.quit();
    });
    const int nResult = app.exec();
    if (!strRecordDir.isEmpty())
        WriteRecord(server, strRecordDir);
    std::fprintf(stderr, "items stored: %d, requests: %d, connections: %d\n", exchange.ItemCount(),
                 int(server.RequestLog().size()), server.ConnectionCount());
    return nResult;
}
