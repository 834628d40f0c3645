// The real bridge server on a free loopback port, for the browser extension's test: prints
// "listening <port>" once it listens and "added <link>" for every link it accepts, and runs
// until it is terminated.

#include "core/network/extension_server_io.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    kvt::ExtensionServer server([](const QString& link, const std::optional<QString>&) {
        std::printf("added %s\n", link.toUtf8().constData());
        std::fflush(stdout);
    });
    const bool listening = QCoro::waitFor(server.start(0));
    if (!listening) {
        std::fprintf(stderr, "%s\n", server.lastErrorText().toUtf8().constData());
        return 1;
    }
    std::printf("listening %d\n", server.port());
    std::fflush(stdout);
    return app.exec();
}
