/*
 * Frames messages with a 4-byte length in native byte order and splits a received stream back into
 * them. FrameReader buffers what is appended, and each next() returns one whole message or
 * nothing. A length over the limit records an error, after which the reader takes no more input.
 */
#include "core/network/native_messaging.h"

#include <cstring>

namespace kvt::native {

QByteArray frame(QByteArrayView message) {
    Q_ASSERT(message.size() <= std::numeric_limits<quint32>::max());
    const auto length = static_cast<quint32>(message.size());
    QByteArray bytes(lengthBytes, Qt::Uninitialized);
    // Native byte order, as the browser writes and reads it.
    std::memcpy(bytes.data(), &length, lengthBytes);
    bytes.append(message);
    return bytes;
}

quint32 announcedLength(const char* header) {
    quint32 length = 0;
    std::memcpy(&length, header, lengthBytes);
    return length;
}

void FrameReader::append(QByteArrayView bytes) {
    if (m_error.isEmpty())
        m_buffer.append(bytes);
}

std::optional<QByteArray> FrameReader::next() {
    if (!m_error.isEmpty() || m_buffer.size() < lengthBytes)
        return std::nullopt;
    const quint32 length = announcedLength(m_buffer.constData());
    // Once m_error is set, append ignores new bytes and next returns nothing, so the stream stays
    // stopped.
    if (length > quint64(m_max)) {
        m_error = QStringLiteral("a message of %1 bytes is over the limit of %2 bytes")
                      .arg(length)
                      .arg(m_max);
        m_buffer.clear();
        return std::nullopt;
    }
    // For example, a header of 5 with 3 body bytes buffered gives 7 − 4 < 5, so it waits for more
    // bytes.
    if (m_buffer.size() - lengthBytes < qsizetype(length))
        return std::nullopt;
    QByteArray message = m_buffer.mid(lengthBytes, length);
    m_buffer.remove(0, lengthBytes + length);
    return message;
}

} // namespace kvt::native
