/*
 * Parses HTTP/1.0 and 1.1 requests from bytes that arrive in pieces: the caller appends what it
 * reads and calls next() until it gets needMore, taking each finished request or failure as it
 * comes. next() drives step(), which dispatches on m_stage: the head is parsed first, then either
 * a Content-Length body or the chunked stages (size line, data, trailers), and complete() returns
 * to the head stage. Bytes left over after one request stay in m_buffer, so pipelined requests are
 * parsed in turn. Any fail() clears the buffers and enters the failed stage, which ignores all
 * further input.
 */
#include "core/network/http_request_reader.h"

#include <QList>

#include <optional>
#include <utility>

namespace kvt::bridge {

namespace {

// Accepts only ASCII letters, digits and the listed punctuation; spaces, control bytes and bytes
// above 0x7f are all rejected.
bool isTokenChar(char c) {
    if (c >= 'a' && c <= 'z')
        return true;
    if (c >= 'A' && c <= 'Z')
        return true;
    if (c >= '0' && c <= '9')
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

// Empty text is not a token, so an empty method or header name fails.
bool isToken(QByteArrayView text) {
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (!isTokenChar(c))
            return false;
    return true;
}

} // namespace

// Gives 0 to 15 for a hex digit in either case ('B' gives 11) and -1 for anything else.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// After a failure the buffer stays empty, so a client that keeps sending cannot make it grow.
void HttpRequestReader::append(QByteArrayView bytes) {
    if (m_stage != Stage::failed)
        m_buffer.append(bytes);
}

// Loops because step() returns nothing after it merely advances a stage. A pending 100-continue is
// reported before further parsing, so the caller can answer before the body arrives; the next call
// resumes with the body.
HttpRequestReader::Result HttpRequestReader::next() {
    while (true) {
        if (m_continuePending) {
            m_continuePending = false;
            return Result::sendContinue;
        }
        if (const std::optional<Result> result = step())
            return *result;
    }
}

// One step of parsing: a result for the caller, or none when it made progress and the next
// step may go on.
std::optional<HttpRequestReader::Result> HttpRequestReader::step() {
    switch (m_stage) {
    case Stage::head:
        return parseHead();
    case Stage::body:
        // Waits until the whole declared length is buffered; a length of 0 completes at once with
        // an empty body. Bytes beyond the body stay for the next request.
        if (m_buffer.size() < m_bodyRemaining)
            return Result::needMore;
        m_body = m_buffer.first(m_bodyRemaining);
        m_buffer.remove(0, m_bodyRemaining);
        return complete();
    case Stage::chunkSize:
        return parseChunkSize();
    case Stage::chunkData:
        return parseChunkData();
    case Stage::trailers:
        return parseTrailers();
    // The failed stage reports needMore on every call, so next() returns instead of looping.
    case Stage::failed:
        break;
    }
    return Result::needMore;
}

// True once part of a request has arrived but its head is not finished yet.
bool HttpRequestReader::readingHead() const {
    return m_stage == Stage::head && !m_buffer.isEmpty();
}

// True between requests with nothing buffered.
bool HttpRequestReader::idle() const {
    return m_stage == Stage::head && m_buffer.isEmpty();
}

std::optional<HttpRequestReader::Result> HttpRequestReader::parseHead() {
    // Blank lines before a request line are tolerated.
    qsizetype blank = 0;
    while (blank < m_buffer.size()) {
        if (m_buffer.at(blank) == '\n')
            blank += 1;
        else if (m_buffer.at(blank) == '\r' && blank + 1 < m_buffer.size() &&
                 m_buffer.at(blank + 1) == '\n')
            blank += 2;
        else
            break;
    }
    // Removing bytes shifts every offset, so the saved scan position and request-line end must be
    // reset.
    if (blank > 0) {
        m_buffer.remove(0, blank);
        m_headScanned = 0;
        m_requestLineEnd = -1;
    }
    if (m_buffer.isEmpty())
        return Result::needMore;

    // The head ends at the first empty line, whichever line ending each side of it uses
    // ("\r\n\r\n", "\n\n", "\n\r\n", "\r\n\n"). The search resumes where the last one stopped.
    qsizetype end = -1;
    // Number of bytes after end that make up the empty line: 2 for "\n\n", 3 for "\n\r\n". A "\r"
    // just before end stays in the head and is chopped off in startRequest.
    qsizetype separator = 0;
    qsizetype newline = m_buffer.indexOf('\n', m_headScanned);
    while (newline >= 0) {
        // The first newline ends the request line; header size is measured from there, so the
        // request line and the header fields have separate limits.
        if (m_requestLineEnd < 0)
            m_requestLineEnd = newline;
        if (newline - m_requestLineEnd > maxHeadBytes)
            break; // the header fields are too large; refused below
        // A '\n' as the last buffered byte cannot be judged yet; the scan resumes at it on the
        // next call.
        if (newline + 1 >= m_buffer.size())
            break; // the next line has not started yet
        const char following = m_buffer.at(newline + 1);
        if (following == '\n') {
            end = newline;
            separator = 2;
            break;
        }
        if (following == '\r') {
            if (newline + 2 >= m_buffer.size())
                break; // "\r" alone may still become an empty line
            if (m_buffer.at(newline + 2) == '\n') {
                end = newline;
                separator = 3;
                break;
            }
        }
        m_headScanned = newline + 1;
        newline = m_buffer.indexOf('\n', m_headScanned);
    }
    // A request line this long holds a link no download needs.
    if (m_requestLineEnd < 0 ? m_buffer.size() > maxRequestLineBytes
                             : m_requestLineEnd > maxRequestLineBytes)
        return fail(414, QStringLiteral("The request target is too long."));
    if (end < 0) {
        // The +2 leaves room for the separator bytes of an empty line still to come.
        if (m_requestLineEnd >= 0 && m_buffer.size() - m_requestLineEnd > maxHeadBytes + 2)
            return fail(431, QStringLiteral("Request headers are too large."));
        // With no newline left, everything was scanned; otherwise m_headScanned already points at
        // the last newline, so an unfinished "\r" after it is checked again later.
        if (newline < 0)
            m_headScanned = m_buffer.size();
        return Result::needMore;
    }
    if (end - m_requestLineEnd > maxHeadBytes)
        return fail(431, QStringLiteral("Request headers are too large."));
    const QByteArray head = m_buffer.first(end);
    // The separator goes too; what remains is the body or the next request.
    m_buffer.remove(0, end + separator);
    m_headScanned = 0;
    m_requestLineEnd = -1;
    return startRequest(head);
}

std::optional<HttpRequestReader::Result> HttpRequestReader::startRequest(const QByteArray& head) {
    m_request = HttpRequest();
    m_body.clear();
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        // A bare '\r' or a NUL inside a line makes the request malformed.
        if (line.contains('\r') || line.contains('\0'))
            return fail(400, QStringLiteral("Malformed request."));
    }

    // The request line must be exactly three space-separated parts; a doubled space gives an empty
    // part and a wrong count.
    const QList<QByteArray> parts = lines.first().split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty())
        return fail(400, QStringLiteral("Malformed request."));
    // Targets with spaces, control bytes or non-ASCII bytes are refused; percent escapes are left
    // as they are.
    for (const char c : parts[1])
        if (uchar(c) <= 0x20 || uchar(c) >= 0x7f)
            return fail(400, QStringLiteral("Malformed request."));
    // A path ("/add?..."), a whole link as proxies send it, or "*" for the server itself.
    const QByteArray& target = parts[1];
    if (!target.startsWith('/') && !target.startsWith("http://") &&
        !target.startsWith("https://") && target != "*")
        return fail(400, QStringLiteral("Malformed request."));
    const QByteArray& version = parts[2];
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        if (version.startsWith("HTTP/"))
            return fail(505, QStringLiteral("Only HTTP/1.1 is supported."));
        return fail(400, QStringLiteral("Malformed request."));
    }
    const bool http11 = version == "HTTP/1.1";
    m_request.method = parts[0];
    splitTarget(parts[1]);

    std::optional<qint64> contentLength;
    QByteArray transferEncoding;
    QByteArray expect;
    std::optional<QByteArray> hostHeader;
    bool closeRequested = false;
    bool keepAliveRequested = false;
    // Each field needs a token name directly before its colon, so "Host :" and lines without a
    // colon (such as folded continuations) fail.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
            return fail(400, QStringLiteral("Malformed request."));
        const QByteArray name = line.first(colon).toLower();
        const QByteArray value = line.sliced(colon + 1).trimmed();
        // Digits only; more than 18 digits is treated as too large without a known length, which
        // keeps toLongLong within qint64. Repeated equal values are allowed, differing ones fail.
        if (name == "content-length") {
            bool digits = !value.isEmpty();
            for (const char c : value)
                digits = digits && c >= '0' && c <= '9';
            if (!digits)
                return fail(400, QStringLiteral("Malformed request."));
            if (value.size() > 18)
                return failTooLarge(-1);
            const qint64 length = value.toLongLong();
            if (contentLength && *contentLength != length)
                return fail(400, QStringLiteral("Malformed request."));
            contentLength = length;
        } else if (name == "transfer-encoding") {
            if (!transferEncoding.isEmpty())
                transferEncoding += ',';
            transferEncoding += value;
            if (transferEncoding.size() > maxHeadBytes)
                return fail(400, QStringLiteral("Malformed request."));
        } else if (name == "content-type") {
            m_request.contentType = value;
        } else if (name == "connection") {
            for (const QByteArray& option : value.split(',')) {
                const QByteArray token = option.trimmed().toLower();
                closeRequested = closeRequested || token == "close";
                keepAliveRequested = keepAliveRequested || token == "keep-alive";
            }
        } else if (name == "expect") {
            expect = value.toLower();
        } else if (name == "host") {
            // Two hosts would leave it open which one the request is for.
            if (hostHeader)
                return fail(400, QStringLiteral("Malformed request."));
            hostHeader = value;
        } else if (name == "origin") {
            m_request.origin = value;
        } else if (name == "sec-fetch-site") {
            m_request.fetchSite = value;
        } else if (name == "sec-fetch-mode") {
            m_request.fetchMode = value;
        } else if (name == "sec-fetch-dest") {
            m_request.fetchDest = value;
        } else if (name == "referer") {
            m_request.referer = value;
        }
    }
    // HTTP/1.1 stays open unless "close" is named; HTTP/1.0 stays open only with "keep-alive" and
    // without "close".
    m_keepAlive = http11 ? !closeRequested : keepAliveRequested && !closeRequested;
    m_http10KeepAlive = !http11 && m_keepAlive;

    bool chunked = false;
    if (!transferEncoding.isEmpty()) {
        // Both framings at once is how requests get smuggled: refuse it.
        if (contentLength || !http11)
            return fail(400, QStringLiteral("Malformed request."));
        if (transferEncoding.trimmed().toLower() != "chunked")
            return fail(501, QStringLiteral("Unsupported transfer encoding."));
        chunked = true;
    }
    const qint64 length = contentLength.value_or(0);
    if (length > maxBodyBytes)
        return failTooLarge(length);
    // HTTP/1.1 requires the host; a whole link as target names it itself and wins.
    if (http11 && !hostHeader)
        return fail(400, QStringLiteral("Missing Host header."));
    if (!m_request.host)
        m_request.host = hostHeader;

    const bool bodyExpected = chunked || length > 0;
    // No interim response when body bytes are already buffered: that client did not wait for one.
    m_continuePending = http11 && bodyExpected && expect == "100-continue" && m_buffer.isEmpty();
    if (chunked) {
        m_stage = Stage::chunkSize;
    } else {
        m_bodyRemaining = length;
        m_stage = Stage::body;
    }
    // Nothing returned, so next() goes straight on to the body stage with the bytes already
    // buffered.
    return std::nullopt;
}

void HttpRequestReader::splitTarget(const QByteArray& target) {
    QByteArray rest = target;
    // A proxy-style target ("http://127.0.0.1:8765/add?url=...") routes on its path, and the
    // host it names is the one the request is for.
    if (rest.startsWith("http://") || rest.startsWith("https://")) {
        const qsizetype authority = rest.indexOf("//") + 2;
        qsizetype authorityEnd = authority;
        while (authorityEnd < rest.size() && !QByteArrayView("/?#").contains(rest.at(authorityEnd)))
            ++authorityEnd;
        m_request.host = rest.sliced(authority, authorityEnd - authority);
        const qsizetype pathStart = rest.indexOf('/', authority);
        const qsizetype queryStart = rest.indexOf('?', authority);
        if (pathStart < 0 || (queryStart >= 0 && queryStart < pathStart))
            rest = "/" + (queryStart >= 0 ? rest.sliced(queryStart) : QByteArray());
        else
            rest = rest.sliced(pathStart);
    }
    const qsizetype hash = rest.indexOf('#');
    if (hash >= 0)
        rest.truncate(hash);
    const qsizetype question = rest.indexOf('?');
    m_request.path = question < 0 ? rest : rest.first(question);
    m_request.query = question < 0 ? QByteArray() : rest.sliced(question + 1);
}

// The size line is limited even before its newline arrives; extensions after ';' are ignored.
// Example: "1A;x\r\n" gives a chunk of 26 bytes.
std::optional<HttpRequestReader::Result> HttpRequestReader::parseChunkSize() {
    const qsizetype newline = m_buffer.indexOf('\n');
    if (newline < 0) {
        if (m_buffer.size() > maxChunkLineBytes)
            return fail(400, QStringLiteral("Malformed chunked body."));
        return Result::needMore;
    }
    if (newline > maxChunkLineBytes)
        return fail(400, QStringLiteral("Malformed chunked body."));
    QByteArray line = m_buffer.first(newline);
    m_buffer.remove(0, newline + 1);
    if (line.endsWith('\r'))
        line.chop(1);
    const qsizetype semicolon = line.indexOf(';');
    const QByteArray size = (semicolon < 0 ? line : line.first(semicolon)).trimmed();
    if (size.isEmpty() || size.size() > 16)
        return fail(400, QStringLiteral("Malformed chunked body."));
    qint64 chunk = 0;
    for (const char c : size) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return fail(400, QStringLiteral("Malformed chunked body."));
        chunk = chunk * 16 + digit;
        // Checking after each digit keeps the value at or below the limit, so chunk * 16 cannot
        // overflow.
        if (chunk > maxBodyBytes)
            return failTooLarge(-1);
    }
    // The limit applies to all chunks together, not to each one alone.
    if (m_body.size() + chunk > maxBodyBytes)
        return failTooLarge(-1);
    if (chunk == 0) {
        m_trailerBytes = 0;
        m_stage = Stage::trailers;
    } else {
        m_chunkRemaining = chunk;
        m_stage = Stage::chunkData;
    }
    return std::nullopt;
}

std::optional<HttpRequestReader::Result> HttpRequestReader::parseChunkData() {
    // The data must be followed by exactly "\r\n"; a bare '\n' is malformed.
    if (m_buffer.size() < m_chunkRemaining + 2)
        return Result::needMore;
    if (m_buffer.at(m_chunkRemaining) != '\r' || m_buffer.at(m_chunkRemaining + 1) != '\n')
        return fail(400, QStringLiteral("Malformed chunked body."));
    m_body += QByteArrayView(m_buffer).first(m_chunkRemaining);
    m_buffer.remove(0, m_chunkRemaining + 2);
    m_stage = Stage::chunkSize;
    return std::nullopt;
}

std::optional<HttpRequestReader::Result> HttpRequestReader::parseTrailers() {
    while (true) {
        const qsizetype newline = m_buffer.indexOf('\n');
        if (newline < 0) {
            if (m_trailerBytes + m_buffer.size() > maxHeadBytes)
                return fail(431, QStringLiteral("Request headers are too large."));
            return Result::needMore;
        }
        // Trailer bytes are counted across calls, so many small trailer lines still hit the header
        // limit.
        m_trailerBytes += newline + 1;
        if (m_trailerBytes > maxHeadBytes)
            return fail(431, QStringLiteral("Request headers are too large."));
        // A line of only "\n" or "\r\n" ends the trailers.
        const bool last = newline == 0 || (newline == 1 && m_buffer.at(0) == '\r');
        m_buffer.remove(0, newline + 1);
        if (last)
            return complete(); // trailer fields carry nothing we use
    }
}

HttpRequestReader::Result HttpRequestReader::complete() {
    // The exchange leaves m_body empty for the next request; the stage returns to head so any
    // bytes left over are parsed as the next request.
    m_request.body = std::exchange(m_body, QByteArray());
    m_stage = Stage::head;
    return Result::request;
}

HttpRequestReader::Result HttpRequestReader::fail(int status, const QString& message) {
    // -1 means the amount of body still to come is not known.
    m_failure = Failure{status, message, -1};
    m_buffer.clear();
    m_body.clear();
    m_continuePending = false;
    m_stage = Stage::failed;
    return Result::failed;
}

// An oversized body is refused before it is read; with a declared length, the connection
// knows how much of it the client still sends.
HttpRequestReader::Result HttpRequestReader::failTooLarge(qint64 declaredLength) {
    // Measured before fail() clears the buffer. Example: a declared 5,000,000 bytes with 1,000
    // buffered leaves 4,999,000 still coming.
    const qsizetype buffered = m_buffer.size();
    fail(413, QStringLiteral("Request body is larger than 1 MiB."));
    if (declaredLength >= 0)
        m_failure.bodyStillComing = std::max<qint64>(0, declaredLength - buffered);
    return Result::failed;
}

} // namespace kvt::bridge
