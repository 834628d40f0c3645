// Runs the bridge server on its own so that an HTTP load generator can measure it.
// Usage: bench_bridge [port]   (0 or nothing: a free port). Prints "port <n>" once listening.

#include "core/network/extension_server_io.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int port = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0;

    kvt::ExtensionServer server([](const QString&, const std::optional<QString>&) {});
    if (!QCoro::waitFor(server.start(port))) {
        std::fprintf(stderr, "%s\n", qPrintable(server.lastErrorText()));
        return 1;
    }
    std::printf("port %d\n", server.port());
    std::fflush(stdout);
    return app.exec();
}
