// kvt-native-host: the browser extension's native messaging host. The browser starts it as the
// user, speaks framed JSON over its standard input and output, and this program hands each
// message to the running KVT over the user's private local socket, starting KVT first when an
// "add" finds it not running. Qt Core and Network only: it must start fast and carry little.

#include "core/network/native_messaging.h"
#include "core/system/instance_place.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>

#include <cstdio>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

using namespace kvt;

// KVT needs a few seconds to start on a slow machine; longer is a start that failed.
constexpr int kStartWaitMs = 30000;
constexpr int kConnectWaitMs = 2000;
constexpr int kAnswerWaitMs = 15000;
constexpr unsigned long kRetryPauseMs = 100;

QJsonObject refusal(const QString& error) {
    return {{QLatin1StringView("ok"), false}, {QLatin1StringView("error"), error}};
}

QString kvtProgram() {
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("kvt.exe");
#else
    const QString name = QStringLiteral("kvt");
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

class Host {
public:
    Host(QString channelName, QString caller)
        : m_channelName(std::move(channelName)), m_caller(std::move(caller)) {}

    // The answer to one message from the browser.
    QJsonObject answer(const QByteArray& message) {
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(message, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            return refusal(
                QStringLiteral("The message is not JSON: %1.").arg(parseError.errorString()));
        if (!document.isObject())
            return refusal(QStringLiteral("The message is not a JSON object."));
        QJsonObject request = document.object();
        const QString type = request.value(QLatin1StringView("type")).toString();
        if (type != QLatin1StringView("ping") && type != QLatin1StringView("add"))
            return refusal(QStringLiteral("Unknown type \"%1\".").arg(type.left(64)));
        // Who asks is what the browser told this process, not what the message claims.
        request.insert(QLatin1StringView("caller"), m_caller);

        if (m_channelName.isEmpty())
            return refusal(QStringLiteral("KVT's channel has no place: %1").arg(m_placeError));
        if (!connected()) {
            // A ping only asks; the popup asks every second and must not start KVT.
            if (type == QLatin1StringView("ping"))
                return {{QLatin1StringView("ok"), false},
                        {QLatin1StringView("running"), false},
                        {QLatin1StringView("error"), QStringLiteral("KVT is not running")}};
            if (const QString error = startKvt(); !error.isEmpty())
                return refusal(error);
        }
        return exchange(QJsonDocument(request).toJson(QJsonDocument::Compact));
    }

    void setPlaceError(const QString& error) { m_placeError = error; }

private:
    bool connected() {
        if (m_socket.state() == QLocalSocket::ConnectedState)
            return true;
        m_socket.abort();
        m_socket.connectToServer(m_channelName);
        return m_socket.waitForConnected(kConnectWaitMs);
    }

    // Starts the kvt beside this program and waits, bounded, until its channel answers.
    QString startKvt() {
        const QString program = kvtProgram();
        if (!QFileInfo(program).isExecutable())
            return QStringLiteral("KVT is not running and cannot be started: %1 is missing.")
                .arg(QDir::toNativeSeparators(program));
        QProcess process;
        process.setProgram(program);
        // KVT must not write into the browser's pipe, nor hold it open after this host ends.
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.setWorkingDirectory(QDir::homePath());
#ifdef Q_OS_WIN
        // The browser runs its hosts in a job that ends with them; KVT lives on.
        process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* arguments) {
            arguments->flags |= CREATE_BREAKAWAY_FROM_JOB;
        });
#endif
        if (!process.startDetached())
            return QStringLiteral("KVT is not running and could not be started: %1")
                .arg(process.errorString());
        const QDeadlineTimer deadline(kStartWaitMs);
        while (!deadline.hasExpired()) {
            if (connected())
                return {};
            QThread::msleep(kRetryPauseMs);
        }
        return QStringLiteral("KVT was started but did not open its channel in time.");
    }

    QJsonObject exchange(const QByteArray& request) {
        const QByteArray frame = native::frame(request);
        if (m_socket.write(frame) != frame.size() || !m_socket.waitForBytesWritten(kAnswerWaitMs))
            return dropped();
        native::FrameReader reader(native::maxReplyBytes);
        const QDeadlineTimer deadline(kAnswerWaitMs);
        while (true) {
            reader.append(m_socket.readAll());
            if (const std::optional<QByteArray> reply = reader.next()) {
                const QJsonDocument document = QJsonDocument::fromJson(*reply);
                if (!document.isObject())
                    return refusal(QStringLiteral("KVT's answer is not a JSON object."));
                return document.object();
            }
            if (!reader.error().isEmpty() || deadline.hasExpired() ||
                !m_socket.waitForReadyRead(int(deadline.remainingTime())))
                return dropped();
        }
    }

    QJsonObject dropped() {
        m_socket.abort();
        return refusal(QStringLiteral("KVT did not answer."));
    }

    QString m_channelName;
    QString m_caller;
    QString m_placeError;
    QLocalSocket m_socket;
};

// Reads up to size bytes; fewer only at the end of the input.
std::size_t readUpTo(char* data, std::size_t size) {
    return std::fread(data, 1, size, stdin);
}

void writeMessage(const QJsonObject& message) {
    QByteArray json = QJsonDocument(message).toJson(QJsonDocument::Compact);
    if (json.size() > native::maxReplyBytes)
        json = QJsonDocument(refusal(QStringLiteral("KVT's answer is too large.")))
                   .toJson(QJsonDocument::Compact);
    const QByteArray frame = native::frame(json);
    std::fwrite(frame.constData(), 1, std::size_t(frame.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
#ifdef Q_OS_WIN
    // The frames are binary: no line-end translation on either pipe.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QCoreApplication app(argc, argv);
    // The browser names the extension that started this host as the first argument.
    QString caller;
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1 &&
        arguments.at(1).startsWith(QLatin1StringView("chrome-extension://")))
        caller = arguments.at(1);

    const InstancePlace place = instancePlace(defaultInstanceKey());
    Host host(place.nativeChannelName, caller);
    host.setPlaceError(place.error);

    while (true) {
        char header[native::lengthBytes];
        const std::size_t headerBytes = readUpTo(header, sizeof header);
        if (headerBytes == 0)
            return 0; // the browser closed the pipe between messages: done
        if (headerBytes < sizeof header) {
            std::fprintf(stderr, "kvt-native-host: the input ended inside a message's length\n");
            return 1;
        }
        const quint32 length = native::announcedLength(header);
        if (length > quint64(native::maxRequestBytes)) {
            // What follows cannot be read as messages any more.
            writeMessage(refusal(QStringLiteral("The message is larger than %1 bytes.")
                                     .arg(native::maxRequestBytes)));
            std::fprintf(stderr, "kvt-native-host: a message of %u bytes is over the limit\n",
                         length);
            return 1;
        }
        QByteArray message(qsizetype(length), Qt::Uninitialized);
        if (readUpTo(message.data(), length) < length) {
            std::fprintf(stderr, "kvt-native-host: the input ended inside a message\n");
            return 1;
        }
        writeMessage(host.answer(message));
    }
}
