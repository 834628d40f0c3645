#include "host/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>

namespace kvt::host {

namespace {

// The one request and its answer; a line each.
constexpr QByteArrayView kShowRequest = "show\n";
constexpr QByteArrayView kShowAnswer = "ok\n";
// Longer than any request; a peer that sends more is not a KVT.
constexpr qint64 kMaxRequestBytes = 64;

QString userName() {
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        name = qEnvironmentVariable("USERNAME");
    return name;
}

} // namespace

QString defaultInstanceKey() {
    const QString store = QSettings(QSettings::NativeFormat, QSettings::UserScope,
                                    QStringLiteral("KVT"), QStringLiteral("KVT"))
                              .fileName();
    const QString identity = userName() + QLatin1Char('\n') +
                             QStandardPaths::writableLocation(QStandardPaths::HomeLocation) +
                             QLatin1Char('\n') + store;
    const QByteArray hash =
        QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("kvt-") + QString::fromLatin1(hash);
}

SingleInstance::SingleInstance(QString key, QObject* parent)
    : QObject(parent), key_(std::move(key)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::serve);
}

SingleInstance::Claim SingleInstance::claim() {
    // Two starts at the same moment must not both find nobody and both listen, so the check and
    // the listen happen under a lock. It is held for milliseconds only; one left behind by a
    // crash is taken over once its process is gone or it has grown old.
    QLockFile lock(QDir(QDir::tempPath()).filePath(key_ + QStringLiteral(".lock")));
    const bool locked = lock.tryLock(10000);

    switch (askRunningToShow(5000)) {
    case Answer::Confirmed:
        return Claim::HandedOver;
    case Answer::Silent:
        // It is there (it accepted the connection) but busy or stuck: starting a second KVT
        // beside it would have both writing the same saved list.
        errorString_ = QStringLiteral("the running KVT did not answer");
        return Claim::Unreachable;
    case Answer::NoListener:
        break;
    }
    if (!locked) {
        errorString_ = QStringLiteral("%1 stays locked by another start").arg(lock.fileName());
        return Claim::Unreachable;
    }

    // Nobody listens, so a socket file under our name is left over from a crash.
    QLocalServer::removeServer(key_);
    if (!server_.listen(key_))
        errorString_ = server_.errorString();
    return Claim::First;
}

SingleInstance::Answer SingleInstance::askRunningToShow(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(key_);
    // A name left behind by a crashed process refuses the connection at once.
    if (!socket.waitForConnected(timeoutMs))
        return Answer::NoListener;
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
