// The bridge's request reader, fed arbitrary bytes split at arbitrary points, as a client
// could send them. The first two input bytes choose where the rest is split.
// - No crash and bounded memory: what the reader holds never exceeds a body, a head and the
//   piece just handed over.
// - Every request is read whole or refused: each result is a complete request or a failure
//   with an error status, after which nothing more is read.
// - The split does not matter: the bytes read in one piece give the same requests and the same
//   failure as the bytes read in pieces.

#include "core/network/http_request_reader.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using kvt::bridge::HttpRequest;
using kvt::bridge::HttpRequestReader;

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

struct Outcome {
    QList<HttpRequest> requests;
    int failureStatus = 0; // 0: no failure
};

bool sameRequests(const QList<HttpRequest>& a, const QList<HttpRequest>& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].method != b[i].method || a[i].path != b[i].path || a[i].query != b[i].query ||
            a[i].contentType != b[i].contentType || a[i].body != b[i].body ||
            a[i].host != b[i].host || a[i].origin != b[i].origin ||
            a[i].fetchSite != b[i].fetchSite || a[i].fetchMode != b[i].fetchMode ||
            a[i].fetchDest != b[i].fetchDest || a[i].referer != b[i].referer)
            return false;
    }
    return true;
}

// Drains the reader after a piece; false once it failed.
bool drain(HttpRequestReader& reader, Outcome& outcome, qsizetype pieceSize) {
    while (true) {
        const HttpRequestReader::Result result = reader.next();
        if (reader.bufferedBytes() >
            kvt::bridge::maxBodyBytes + kvt::bridge::maxRequestHeadBytes + pieceSize)
            fault("reader holds more than a request's worth of bytes");
        switch (result) {
        case HttpRequestReader::Result::needMore:
            return true;
        case HttpRequestReader::Result::sendContinue:
            continue;
        case HttpRequestReader::Result::request: {
            const HttpRequest& request = reader.request();
            if (request.method.isEmpty() || request.path.isEmpty())
                fault("request without a method or a path");
            if (request.body.size() > kvt::bridge::maxBodyBytes)
                fault("body beyond the limit");
            outcome.requests.append(request);
            continue;
        }
        case HttpRequestReader::Result::failed: {
            const int status = reader.failure().status;
            if (status < 400 || status > 599 || reader.failure().message.isEmpty())
                fault("failure without an error status and message");
            outcome.failureStatus = status;
            return false;
        }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    quint32 state = quint32(data[0]) << 8 | data[1];
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2));

    Outcome whole;
    {
        HttpRequestReader reader;
        reader.append(bytes);
        drain(reader, whole, bytes.size());
    }

    Outcome split;
    {
        HttpRequestReader reader;
        qsizetype at = 0;
        while (at < bytes.size()) {
            state = state * 1103515245u + 12345u;
            // Mostly small pieces, down to single bytes, sometimes a large one.
            const qsizetype piece = (state >> 16) % 8 == 0 ? qsizetype((state >> 8) % 4096) + 1
                                                           : qsizetype((state >> 16) % 17) + 1;
            const QByteArray part = bytes.mid(at, piece);
            at += part.size();
            reader.append(part);
            if (!drain(reader, split, part.size()))
                break;
        }
    }

    if (!sameRequests(whole.requests, split.requests))
        fault("requests depend on how the bytes were split");
    if (whole.failureStatus != split.failureStatus)
        fault("failure depends on how the bytes were split");
    return 0;
}
