#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace kvt::bridge {

// Limits that keep one connection from holding more than a couple of MiB. The extension
// sends a link of a few hundred bytes; the request line has room for a link of 64 KiB with
// its page's address and cookies in the query, every byte percent-encoded.
constexpr qsizetype maxBodyBytes = 1024 * 1024;
constexpr qsizetype maxRequestLineBytes = 512 * 1024;
// The header fields after the request line.
constexpr qsizetype maxHeadBytes = 64 * 1024;
constexpr qsizetype maxRequestHeadBytes = maxRequestLineBytes + maxHeadBytes;
constexpr qsizetype maxChunkLineBytes = 1024;

struct HttpRequest {
    QByteArray method;
    QByteArray path;
    QByteArray query;
    QByteArray contentType;
    QByteArray body;
    // The host (and port) the client addressed: the target's own for a whole link as target,
    // else the Host header. None only for an HTTP/1.0 request without one.
    std::optional<QByteArray> host;
    // What a browser says of the page behind the request; none when the header is absent.
    std::optional<QByteArray> origin;
    std::optional<QByteArray> fetchSite; // Sec-Fetch-Site
    std::optional<QByteArray> fetchMode; // Sec-Fetch-Mode
    std::optional<QByteArray> fetchDest; // Sec-Fetch-Dest
    std::optional<QByteArray> referer;
};

// Turns the bytes a client sends into HTTP/1.x requests, one at a time. It owns no socket:
// the connection hands over what arrived, then calls next() until it answers needMore,
// acting on each result. Bytes may arrive split at any point.
class HttpRequestReader {
public:
    enum class Result {
        needMore,     // nothing complete yet
        request,      // request() holds the next complete request
        sendContinue, // the client waits for "100 Continue" before it sends its body
        failed,       // failure() says what to answer; the connection ends after it
    };

    struct Failure {
        int status = 400;
        QString message;
        // Body bytes the client announced but has not sent yet; they are skipped after the
        // answer. -1 when unknown (skip until the connection is given up).
        qint64 bodyStillComing = -1;
    };

    void append(QByteArrayView bytes);
    Result next();

    // Valid after next() answered request.
    const HttpRequest& request() const { return m_request; }
    bool keepAlive() const { return m_keepAlive; }
    // An HTTP/1.0 client asked to keep the connection, so the reply must say it does.
    bool announceKeepAlive() const { return m_http10KeepAlive; }
    // Valid after next() answered failed.
    const Failure& failure() const { return m_failure; }

    // Part of a request head has arrived, but not all of it.
    bool readingHead() const;
    // Nothing of a next request has arrived (blank lines between requests aside).
    bool idle() const;
    qsizetype bufferedBytes() const { return m_buffer.size() + m_body.size(); }

private:
    enum class Stage { head, body, chunkSize, chunkData, trailers, failed };

    std::optional<Result> step();
    std::optional<Result> parseHead();
    std::optional<Result> startRequest(const QByteArray& head);
    void splitTarget(const QByteArray& target);
    std::optional<Result> parseChunkSize();
    std::optional<Result> parseChunkData();
    std::optional<Result> parseTrailers();
    Result complete();
    Result fail(int status, const QString& message);
    Result failTooLarge(qint64 declaredLength);

    QByteArray m_buffer;
    QByteArray m_body;
    HttpRequest m_request;
    Failure m_failure;
    Stage m_stage = Stage::head;
    qint64 m_bodyRemaining = 0;
    qint64 m_chunkRemaining = 0;
    qint64 m_trailerBytes = 0;
    bool m_keepAlive = true;
    bool m_http10KeepAlive = false;
    bool m_continuePending = false;
    qsizetype m_headScanned = 0;
    // Where the request line of the head being read ends; -1 until its newline has arrived.
    qsizetype m_requestLineEnd = -1;
};

// The value of one hexadecimal digit, or -1 for any other character.
int hexDigit(char c);

} // namespace kvt::bridge
