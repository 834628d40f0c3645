#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace kvt {

// The framing of the browser's native messaging, used on both legs of the extension's own
// channel (browser <-> host over stdio, host <-> KVT over the local socket): each message is
// a 4-byte length in the machine's byte order followed by that many bytes of UTF-8 JSON.
namespace native {

constexpr qsizetype lengthBytes = 4;
// The browser refuses a message from a host over 1 MiB; KVT's answers stay far below it.
constexpr qsizetype maxReplyBytes = 1024 * 1024;
// A request carries one link and its context (a link of at most 64 KiB, a few KiB of referer,
// user agent and cookies): anything near this size is no request of ours.
constexpr qsizetype maxRequestBytes = 256 * 1024;

// The message with its length in front.
QByteArray frame(QByteArrayView message);

// Splits a byte stream into messages. A length over the limit is an error that ends the
// stream: what follows it cannot be told apart from garbage.
class FrameReader {
public:
    explicit FrameReader(qsizetype maxMessageBytes) : m_max(maxMessageBytes) {}

    void append(QByteArrayView bytes);
    // The next whole message, if one has arrived and the stream is sound.
    std::optional<QByteArray> next();
    // Why the stream cannot be read on; empty while it is sound.
    const QString& error() const { return m_error; }
    // Bytes received that are not yet a whole message.
    qsizetype pendingBytes() const { return m_buffer.size(); }

private:
    qsizetype m_max;
    QByteArray m_buffer;
    QString m_error;
};

// The length a 4-byte header announces.
quint32 announcedLength(const char* header);

} // namespace native

} // namespace kvt
