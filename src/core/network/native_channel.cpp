/*
 * Turns the extension's native-messaging frames into links and answers, over a local socket.
 * readNativeRequest parses one JSON message: it answers a ping itself, refuses anything malformed,
 * and passes an "add" to readAdd, which checks the link and each bounded text field before it
 * builds an OfferedLink with an extension source. NativeChannel listens on a QLocalServer and
 * admits up to maxConnections peers of the same user. Each admitted socket gets its own
 * FrameReader; every complete frame goes through readNativeRequest, a sound link is handed to the
 * callback, and the answer is written back as one frame.
 */
#include "core/network/native_channel.h"

#include "core/network/native_messaging.h"
#include "core/util/links.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace kvt {

namespace {

// The values go into header lines of every request of the download, at the browsers' own
// limits; a longer one is no value a browser would send.
struct TextField {
    QLatin1StringView name;
    qsizetype maxBytes;
};
// Limits are in UTF-8 bytes of the value, as optionalText measures them, not in characters.
constexpr TextField refererField{QLatin1StringView("referer"), 2 * 1024};
constexpr TextField userAgentField{QLatin1StringView("userAgent"), 512};
constexpr TextField cookiesField{QLatin1StringView("cookies"), 8 * 1024};
constexpr TextField originField{QLatin1StringView("origin"), 2 * 1024};
constexpr TextField callerField{QLatin1StringView("caller"), 512};
// "sha512:" and 128 hexadecimal digits, with room for blanks around them.
constexpr TextField checksumField{QLatin1StringView("checksum"), 256};
// Counted in QString units, which is what QString::size returns.
constexpr qsizetype maxFileNameCharacters = 255;

QJsonObject refusal(const QString& error) {
    return {{QLatin1StringView("ok"), false}, {QLatin1StringView("error"), error}};
}

// Covers the C0 range (tab, CR and LF included) and DEL, so no value can split or add a header
// line.
bool hasControlCharacter(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// A field that may be left out; an empty text counts as left out. Sets error when it is there
// but is no text, or is too long, or holds a line break or another control character.
std::optional<QString> optionalText(const QJsonObject& message, QLatin1StringView name,
                                    qsizetype maxBytes, QString& error) {
    // A missing key and a JSON null both count as left out, with no error.
    const QJsonValue value = message.value(name);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString()) {
        error = QStringLiteral("\"%1\" must be a text.").arg(QString(name));
        return std::nullopt;
    }
    const QString text = value.toString();
    // The length and control checks come before the empty check, so an empty string passes them
    // and is then treated as absent. Error is only ever set here, never cleared, so a caller can
    // run several fields and check once at the end.
    if (text.toUtf8().size() > maxBytes) {
        error = QStringLiteral("\"%1\" is longer than %2 bytes.").arg(QString(name)).arg(maxBytes);
        return std::nullopt;
    }
    if (hasControlCharacter(text)) {
        error = QStringLiteral("\"%1\" contains a control character.").arg(QString(name));
        return std::nullopt;
    }
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

NativeRequest readAdd(const QJsonObject& message) {
    const QJsonValue url = message.value(QLatin1StringView("url"));
    // A url that is not a string, or is only blanks, is refused before checkLink sees it.
    if (!url.isString() || url.toString().trimmed().isEmpty())
        return {std::nullopt, refusal(QStringLiteral("Missing \"url\"."))};
    const QString link = url.toString().trimmed();
    if (const LinkCheck check = checkLink(link); !check.isFetchable())
        return {std::nullopt, refusal(check.error)};

    OfferedLink offered;
    offered.link = link;
    QString error;
    // Pairs each field's limit with the member it fills; the loop stops at the first field that
    // fails.
    const std::pair<TextField, std::optional<QString>*> fields[] = {
        {refererField, &offered.referer},
        {userAgentField, &offered.userAgent},
        {cookiesField, &offered.cookies},
    };
    for (const auto& [field, value] : fields) {
        *value = optionalText(message, field.name, field.maxBytes, error);
        if (!error.isEmpty())
            return {std::nullopt, refusal(error)};
    }
    // The file name goes through KVT's own name rules later; here only its size is bounded.
    offered.fileName =
        optionalText(message, QLatin1StringView("fileName"), maxFileNameCharacters * 4, error);
    if (error.isEmpty() && offered.fileName && offered.fileName->size() > maxFileNameCharacters)
        error =
            QStringLiteral("\"fileName\" is longer than %1 characters.").arg(maxFileNameCharacters);
    // These three run even after an earlier error and are checked together afterwards. When more
    // than one field fails, the message of the last failing field is the one answered.
    const std::optional<QString> pageOrigin =
        optionalText(message, originField.name, originField.maxBytes, error);
    const std::optional<QString> caller =
        optionalText(message, callerField.name, callerField.maxBytes, error);
    const std::optional<QString> checksum =
        optionalText(message, checksumField.name, checksumField.maxBytes, error);
    if (!error.isEmpty())
        return {std::nullopt, refusal(error)};
    if (checksum) {
        // parseChecksum yields either a Checksum or a QString that says why the text was refused.
        auto parsed = parseChecksum(*checksum);
        if (const QString* why = std::get_if<QString>(&parsed))
            return {std::nullopt, refusal(QStringLiteral("\"checksum\": ") + *why)};
        offered.checksum = std::get<Checksum>(parsed);
    }
    // A download the browser started may come without the page's address; the page's origin
    // then tells the server where it was asked from, as the browser's own request did.
    if (!offered.referer && pageOrigin && *pageOrigin != QLatin1StringView("null"))
        offered.referer = *pageOrigin + QLatin1Char('/');
    // The caller, or an empty string, becomes the source's origin; the kind is always extension,
    // so the link does not wait for the user.
    offered.source = {LinkSource::Kind::extension, caller.value_or(QString())};
    return {offered, {{QLatin1StringView("ok"), true}}};
}

#ifndef Q_OS_WIN
bool peerIsThisUser(const QLocalSocket& socket) {
    // SO_PEERCRED gives the credentials of the process at the other end of the socket. A failed
    // query refuses the peer rather than admitting it.
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                     &credentials, &length) != 0)
        return false;
    return credentials.uid == ::geteuid();
}
#else
// The pipe is created with UserAccessOption: Windows itself keeps other accounts out.
bool peerIsThisUser(const QLocalSocket&) {
    return true;
}
#endif

} // namespace

NativeRequest readNativeRequest(const QByteArray& message) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(message, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {
            std::nullopt,
            refusal(QStringLiteral("The message is not JSON: %1.").arg(parseError.errorString()))};
    if (!document.isObject())
        return {std::nullopt, refusal(QStringLiteral("The message is not a JSON object."))};
    const QJsonObject object = document.object();
    // A "type" that is not a string reads as empty and so gets "Missing "type"".
    const QString type = object.value(QLatin1StringView("type")).toString();
    if (type == QLatin1StringView("ping")) {
        return {std::nullopt,
                {{QLatin1StringView("ok"), true},
                 {QLatin1StringView("app"), QStringLiteral("kvt")},
                 {QLatin1StringView("version"), QCoreApplication::applicationVersion()}}};
    }
    if (type == QLatin1StringView("add"))
        return readAdd(object);
    if (type.isEmpty())
        return {std::nullopt, refusal(QStringLiteral("Missing \"type\"."))};
    // The echoed type is cut to 64 characters, so the answer stays small whatever the message
    // held.
    return {std::nullopt, refusal(QStringLiteral("Unknown type \"%1\".").arg(type.left(64)))};
}

NativeChannel::NativeChannel(ExtensionServer::LinkCallback onLink, QObject* parent)
    : QObject(parent), m_onLink(std::move(onLink)), m_server(new QLocalServer(this)) {
    // Limits access to the socket or pipe to the current user, in addition to the peer check in
    // accept().
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &NativeChannel::accept);
}

NativeChannel::~NativeChannel() = default;

bool NativeChannel::listen(const QString& name) {
    // Calling listen again drops the old server first, and a failure leaves the channel closed.
    close();
    m_error.clear();
    {
        // A channel that answers under this name belongs to a KVT that runs: it stays.
        QLocalSocket probe;
        probe.connectToServer(name);
        // The probe waits up to one second. If nothing answers, the name is treated as free, and
        // removeServer clears a stale socket file so that listen can create it again.
        if (probe.waitForConnected(1000)) {
            m_error = QStringLiteral("another KVT listens on %1").arg(name);
            return false;
        }
    }
    // Left over from a crash.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name)) {
        m_error = QStringLiteral("cannot listen on %1: %2").arg(name, m_server->errorString());
        return false;
    }
    return true;
}

void NativeChannel::close() {
    if (m_server->isListening())
        m_server->close();
}

bool NativeChannel::isListening() const {
    return m_server->isListening();
}

QString NativeChannel::serverName() const {
    return m_server->fullServerName();
}

void NativeChannel::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // A refused socket is aborted without an answer and never counted, so m_connections tracks
        // only admitted sockets.
        if (m_connections >= maxConnections || !peerIsThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_connections;
        // Held by shared_ptr because the readyRead lambda owns it; it lives as long as that
        // connection's lambda.
        auto reader = std::make_shared<native::FrameReader>(native::maxRequestBytes);
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            // Only admitted sockets have this handler, so the count drops exactly once for each
            // one it rose for.
            --m_connections;
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, reader] {
            reader->append(socket->readAll());
            // If the socket is destroyed while m_onLink runs, alive turns null and the handler
            // returns without writing to it.
            QPointer<QLocalSocket> alive(socket);
            while (const std::optional<QByteArray> message = reader->next()) {
                const NativeRequest request = readNativeRequest(*message);
                QJsonObject answer = request.answer;
                if (request.link) {
                    // An exception from the callback only replaces this message's answer with a
                    // refusal; the loop goes on to the next frame.
                    try {
                        m_onLink(*request.link);
                    } catch (const std::exception& error) {
                        answer = refusal(QString::fromLocal8Bit(error.what()));
                    } catch (...) {
                        answer = refusal(QStringLiteral("The link could not be queued."));
                    }
                }
                if (!alive)
                    return;
                socket->write(native::frame(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
            }
            // A length over the limit: what follows cannot be read, so the connection ends.
            if (!reader->error().isEmpty())
                socket->disconnectFromServer();
        });
        // Bytes that arrived before readyRead was connected would otherwise wait for the next
        // arrival; emitting the signal once reads them now.
        if (socket->bytesAvailable() > 0)
            emit socket->readyRead();
    }
}

} // namespace kvt
