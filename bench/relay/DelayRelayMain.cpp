// The delaying relay as a program, for the benchmark scripts.
//   bench_delay_relay TARGET_PORT DELAY_MS
// Prints "PORT <port>" once it listens, then relays until it is killed.
#include "DelayRelay.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList listArgs = app.arguments();
    if (listArgs.size() != 3) {
        std::fprintf(stderr, "usage: bench_delay_relay TARGET_PORT DELAY_MS\n");
        return 2;
    }
    CDelayRelay relay;
    QString strError;
    if (!relay.Start(quint16(listArgs[1].toUInt()), listArgs[2].toInt(), strError)) {
        std::fprintf(stderr, "%s\n", qPrintable(strError));
        return 1;
    }
    std::printf("PORT %u\n", unsigned(relay.Port()));
    std::fflush(stdout);
    relay.wait();
    return 0;
}
