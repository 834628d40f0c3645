/*
 * Turns SIGTERM, SIGINT and SIGHUP into a normal QCoreApplication::quit. The handler writes one
 * byte into a non-blocking socket pair, and a QSocketNotifier on the other end quits from the
 * event loop. The pair lives in file-scope descriptors shared by all instances.
 */
#include "host/quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace kvt::host {

#ifdef Q_OS_UNIX

namespace {

constexpr std::array kQuitSignals{SIGTERM, SIGINT, SIGHUP};

// [0] is written by the handler, [1] read by the event loop. -1 while no instance is active.
int wakeFds[2] = {-1, -1};

// Uses only write and errno, which is why the real work waits for the event loop.
extern "C" void onQuitSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    // Non-blocking: if the pair is full, a quit is already pending.
    [[maybe_unused]] const ssize_t written = ::write(wakeFds[0], &byte, 1);
    // Restored so the interrupted code does not see an errno changed by the write.
    errno = savedErrno;
}

} // namespace

QuitOnSignals::QuitOnSignals(QObject* parent) : QObject(parent) {
    // A second instance while one is active leaves everything alone and reports isActive() as
    // false.
    if (wakeFds[0] != -1)
        return;
    int fds[2];
    // On failure no handler is installed and the default signal behaviour remains.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return;
    wakeFds[0] = fds[0];
    wakeFds[1] = fds[1];

    notifier_ = new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [] {
        char buffer[16];
        // Drains every pending byte, so several signals in a row cause one quit. The non-blocking
        // read ends the loop once the pair is empty.
        while (::read(wakeFds[1], buffer, sizeof buffer) > 0) {
        }
        QCoreApplication::quit();
    });

    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : kQuitSignals)
        ::sigaction(signal, &action, nullptr);
}

QuitOnSignals::~QuitOnSignals() {
    if (notifier_ == nullptr)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Defaults are restored before the descriptors close, so the handler never writes to a closed
    // or reused descriptor.
    for (const int signal : kQuitSignals)
        ::sigaction(signal, &action, nullptr);
    delete notifier_;
    notifier_ = nullptr;
    ::close(wakeFds[0]);
    ::close(wakeFds[1]);
    wakeFds[0] = wakeFds[1] = -1;
}

#else

QuitOnSignals::QuitOnSignals(QObject* parent) : QObject(parent) {}
QuitOnSignals::~QuitOnSignals() = default;

#endif

} // namespace kvt::host
