// The try-out world as a program (started by scripts/try-world.sh).
// Usage: try_world PROGRAM
// Makes a world folder in the temporary folder, starts the world, prints how
// to start PROGRAM against it and keeps the state view up to date until
// SIGINT, SIGTERM or SIGHUP; then stops both servers and removes the folder.
#include "TryWorld.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace
{
int g_anStopPipe[2] = {-1, -1};

void OnStopSignal(int)
{
    const char chByte = 1;
    // Nothing else is safe in a signal handler; the event loop reads the pipe.
    [[maybe_unused]] const ssize_t nWritten = write(g_anStopPipe[1], &chByte, 1);
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList listArgs = app.arguments();
    if (listArgs.size() != 2) {
        std::fprintf(stderr, "usage: try_world PROGRAM\n");
        return 2;
    }
    if (pipe(g_anStopPipe) != 0) {
        std::perror("pipe");
        return 1;
    }
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(nSignal, &action, nullptr);
    QSocketNotifier stopNotifier(g_anStopPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/fenwarp-world-XXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot make the world folder: %s\n", qPrintable(folder.errorString()));
        return 1;
    }
    CTryWorld world;
    QString strError;
    if (!world.Start(folder.path(), strError)) {
        std::fprintf(stderr, "the world did not start: %s\n", qPrintable(strError));
        return 1;
    }
    std::fputs(world.Instructions(QDir(listArgs[1]).absolutePath()).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);

    QTimer stateTimer;
    QObject::connect(&stateTimer, &QTimer::timeout, &app, [&] {
        world.ApplyImpersonationGrants();
        if (!world.WriteState(strError))
            std::fprintf(stderr, "%s\n", qPrintable(strError));
    });
    // Often enough that the impersonation tool stand-in, which waits for its
    // grant, returns at once.
    stateTimer.start(200);
    const int nResult = app.exec();
    world.Stop();
    std::printf("The world stopped.\n");
    return nResult;
}
