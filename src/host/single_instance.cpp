#include "host/single_instance.h"

#include "core/system/instance_place.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QSettings>
#include <QSysInfo>

#ifdef Q_OS_WIN
#include "host/windows/win_host.h"
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kvt::host {

namespace {

// The one request and its answer; a line each.
constexpr QByteArrayView kShowRequest = "show\n";
constexpr QByteArrayView kShowAnswer = "ok\n";
// Longer than any request; a peer that sends more is not a KVT.
constexpr qint64 kMaxRequestBytes = 64;
// How long a later start waits for one that is itself starting (it holds the lock meanwhile).
constexpr int kLockWaitMs = 10000;
constexpr int kAnswerWaitMs = 5000;

// Whether the process recorded in a lock file that could not be taken is a live KVT of this
// user, as opposed to a lock file left by anything else.
bool heldByLiveKvt(const QLockFile& lock) {
    qint64 pid = 0;
    QString hostName;
    QString appName;
    if (!lock.getLockInfo(&pid, &hostName, &appName) || pid <= 0)
        return false;
    if (appName != QCoreApplication::applicationName() || hostName != QSysInfo::machineHostName())
        return false;
#ifdef Q_OS_LINUX
    const QString process = QStringLiteral("/proc/%1").arg(pid);
    struct stat info {};
    if (::stat(QFile::encodeName(process).constData(), &info) != 0 || info.st_uid != ::geteuid())
        return false;
    const QString executable = QFileInfo(process + QStringLiteral("/exe")).symLinkTarget();
    return QFileInfo(executable).fileName() ==
           QFileInfo(QCoreApplication::applicationFilePath()).fileName();
#else
    // The lock lies in the user's own folder, and QLockFile found its process alive.
    return true;
#endif
}

QString lockErrorText(const QLockFile& lock) {
    switch (lock.error()) {
    case QLockFile::PermissionError:
        return QStringLiteral("%1 cannot be written")
            .arg(QDir::toNativeSeparators(lock.fileName()));
    case QLockFile::LockFailedError:
        return QStringLiteral("%1 is held by another program")
            .arg(QDir::toNativeSeparators(lock.fileName()));
    default:
        return QStringLiteral("%1 cannot be created (is the disk full?)")
            .arg(QDir::toNativeSeparators(lock.fileName()));
    }
}

} // namespace

bool peerIsSameUser(const QLocalSocket& socket) {
    const qintptr descriptor = socket.socketDescriptor();
    if (descriptor == -1)
        return false;
#ifdef Q_OS_WIN
    return win::pipePeerIsCurrentUser(reinterpret_cast<HANDLE>(descriptor));
#else
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials,
                     &length) != 0)
        return false;
    return credentials.uid == ::geteuid();
#endif
}

SingleInstance::SingleInstance(InstancePlace place, QObject* parent)
    : QObject(parent), place_(std::move(place)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::serve);
}

SingleInstance::Claim SingleInstance::claim() {
    if (!place_.error.isEmpty()) {
        errorString_ =
            QStringLiteral("no private folder for the single-instance guard: ") + place_.error;
        return Claim::Unguarded;
    }

    // Two starts at the same moment must not both find nobody and both listen, so the check and
    // the listen happen under a lock. It is held for milliseconds only; one left behind by a
    // crash is taken over once its process is gone.
    QLockFile lock(place_.lockPath);
    bool locked = lock.tryLock(0);
    bool kvtHoldsLock = false;
    if (!locked && lock.error() == QLockFile::LockFailedError) {
        if (heldByLiveKvt(lock)) {
            // Another KVT is starting right now: give it the time to listen.
            locked = lock.tryLock(kLockWaitMs);
            kvtHoldsLock = !locked && heldByLiveKvt(lock);
        } else {
            // Whatever left it is no KVT of ours; it has no say over this start.
            QFile::remove(place_.lockPath);
            locked = lock.tryLock(0);
        }
    }
    const QString lockProblem = locked || kvtHoldsLock ? QString() : lockErrorText(lock);

    switch (askRunningToShow(kAnswerWaitMs)) {
    case Answer::Confirmed:
        return Claim::HandedOver;
    case Answer::Silent:
        // It is there (it accepted the connection) but busy or stuck: starting a second KVT
        // beside it would have both writing the same saved list.
        errorString_ = QStringLiteral("the running KVT did not answer");
        return Claim::Unreachable;
    case Answer::Foreign:
    case Answer::NoListener:
        break;
    }
    if (kvtHoldsLock) {
        errorString_ = QStringLiteral("another KVT is starting and holds %1")
                           .arg(QDir::toNativeSeparators(lock.fileName()));
        return Claim::Unreachable;
    }

    listen();
    if (!lockProblem.isEmpty()) {
        errorString_ = QStringLiteral("the start-up lock failed: ") + lockProblem;
        return Claim::Unguarded;
    }
    return Claim::First;
}

void SingleInstance::listen() {
    // Nobody of ours listens, so a socket under our name is left over from a crash (or was put
    // there by someone else): it goes.
    QLocalServer::removeServer(place_.serverName);
    if (!server_.listen(place_.serverName))
        errorString_ = server_.errorString();
}

SingleInstance::Answer SingleInstance::askRunningToShow(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(place_.serverName);
    // A name left behind by a crashed process refuses the connection at once.
    if (!socket.waitForConnected(timeoutMs))
        return Answer::NoListener;
    // Only a KVT of this user may send this start away.
    if (!peerIsSameUser(socket))
        return Answer::Foreign;
    const QDeadlineTimer deadline(timeoutMs);
    socket.write(kShowRequest.data(), kShowRequest.size());
    if (!socket.waitForBytesWritten(timeoutMs))
        return Answer::Silent;
    QByteArray answer;
    while (!answer.endsWith('\n') && answer.size() < kMaxRequestBytes) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(deadline.remainingTime()))
            break;
        answer += socket.readAll();
    }
    return answer == kShowAnswer ? Answer::Confirmed : Answer::Silent;
}

void SingleInstance::serve() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(*socket)) {
            // Another user has no say over this window.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
        if (socket->bytesAvailable() > 0)
            answer(socket);
    }
}

void SingleInstance::answer(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequestBytes)
            socket->abort();
        return;
    }
    const QByteArray request = socket->readLine(kMaxRequestBytes);
    if (request == kShowRequest) {
        socket->write(kShowAnswer.data(), kShowAnswer.size());
        socket->flush();
        emit showRequested();
    }
    socket->disconnectFromServer();
}

} // namespace kvt::host
