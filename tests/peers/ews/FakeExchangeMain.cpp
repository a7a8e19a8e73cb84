// The fake Exchange server as a program, for benchmarks and manual runs.
// Usage: fake_exchange_server CERT KEY USER PASSWORD [PORT]
// Serves USER's mailbox (USER is its address) with USER/PASSWORD as login,
// prints "PORT <n>" once listening, and stops when its standard input closes.
#include "FakeExchange.h"
#include "FakeHttpsServer.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList listArgs = app.arguments();
    if (listArgs.size() < 5) {
        std::fprintf(stderr, "usage: fake_exchange_server CERT KEY USER PASSWORD [PORT]\n");
        return 2;
    }
    CFakeHttpsServer server;
    server.SetLogBodies(false);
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
    std::fprintf(stderr, "items stored: %d, requests: %d, connections: %d\n", exchange.ItemCount(),
                 int(server.RequestLog().size()), server.ConnectionCount());
    return nResult;
}
