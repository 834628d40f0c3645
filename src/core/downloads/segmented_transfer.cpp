#include "core/downloads/segmented_transfer.h"

#include "core/downloads/download_item.h"
#include "core/downloads/http_response.h"
#include "core/util/async.h"
#include "core/util/links.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThreadPool>
#include <QTimer>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif
#if defined(Q_OS_WIN)
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winioctl.h>
#endif

#include <algorithm>
#include <utility>

namespace kvt {

namespace {

// Redirects followed for one range's request, as for the link's own.
constexpr int maxRangeRedirects = 5;

// How a server that allows a client fewer connections turns away one more: a refusal status,
// or a connection closed before any answer.
bool isRefusalOfAnExtraConnection(const TransferFailure& failure) {
    switch (failure.cause) {
    case TransferFailure::Cause::HttpStatus:
        return failure.httpStatus == 401 || failure.httpStatus == 403 ||
               failure.httpStatus == 429 || failure.httpStatus == 503;
    case TransferFailure::Cause::Network:
        return failure.networkError == QNetworkReply::RemoteHostClosedError ||
               failure.networkError == QNetworkReply::ConnectionRefusedError;
    default:
        return false;
    }
}

QString fileError(const QString& what, const QString& path, const QString& reason) {
    return QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(path), reason);
}

#if defined(Q_OS_WIN)
// Lets NTFS leave the ranges not written yet unallocated, instead of filling everything before a
// later range with zeros when that range is written first. Best effort: without it the file is
// plainly resized, which is correct, only slower to write out of order.
void markSparse(const QString& path) {
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const HANDLE handle = CreateFileW(native.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    DWORD returned = 0;
    DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    CloseHandle(handle);
}
#endif

} // namespace

// --- Planning --------------------------------------------------------------------------------

DownloadSegments planSegments(qint64 from, qint64 total, int connections) {
    const qint64 rest = total - from;
    if (from < 0 || rest <= 0)
        return {};
    const qint64 count = std::min<qint64>(connections, rest / minBytesPerConnection);
    if (count < 2)
        return {};
    DownloadSegments segments;
    if (from > 0)
        segments.append({0, from, from});
    for (qint64 i = 0; i < count; ++i) {
        const qint64 start = from + rest * i / count;
        const qint64 end = from + rest * (i + 1) / count;
        segments.append({start, end, 0});
    }
    return segments;
}

bool segmentsCover(const DownloadSegments& segments, qint64 total) {
    if (segments.isEmpty() || total <= 0)
        return false;
    qint64 expected = 0;
    for (const DownloadSegment& segment : segments) {
        if (segment.start != expected || segment.end <= segment.start || segment.received < 0 ||
            segment.received > segment.end - segment.start)
            return false;
        expected = segment.end;
    }
    return expected == total;
}

qint64 receivedIn(const DownloadSegments& segments) {
    qint64 received = 0;
    for (const DownloadSegment& segment : segments)
        received += segment.received;
    return received;
}

// --- SegmentFile ------------------------------------------------------------------------------

std::shared_ptr<SegmentFile> SegmentFile::open(const QString& path) {
    std::shared_ptr<SegmentFile> file(new SegmentFile());
    file->m_path = QDir::toNativeSeparators(path);
    file->m_file.setFileName(QDir::fromNativeSeparators(path));
#if defined(Q_OS_WIN)
    markSparse(path);
#endif
    // Unbuffered: each write reaches the operating system before it is counted.
    if (!file->m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        file->m_error =
            fileError(QStringLiteral("Cannot open"), file->m_path, file->m_file.errorString());
        file->m_closed = true;
    }
    return file;
}

bool SegmentFile::setSize(qint64 size) {
    if (m_closed || m_error)
        return false;
    // Growing a file leaves a hole where the file system allows, so this allocates nothing.
    if (m_file.size() != size && !m_file.resize(size)) {
        m_error = fileError(QStringLiteral("Cannot make room for the file at"), m_path,
                            m_file.errorString());
        closeFile();
        return false;
    }
    return true;
}

bool SegmentFile::syncNow(const std::function<QString(int descriptor)>& sync) {
    if (m_closed || m_error)
        return false;
    if (const QString reason = (sync ? sync : syncFileData)(m_file.handle()); !reason.isEmpty()) {
        m_error = fileError(QStringLiteral("Cannot write to"), m_path, reason);
        return false;
    }
    return true;
}

int SegmentFile::duplicateHandle() const {
    if (m_closed)
        return -1;
#if defined(Q_OS_WIN)
    return ::_dup(m_file.handle());
#else
    return ::dup(m_file.handle());
#endif
}

void SegmentFile::closeDuplicate(int descriptor) {
#if defined(Q_OS_WIN)
    ::_close(descriptor);
#else
    ::close(descriptor);
#endif
}

SegmentFile::~SegmentFile() = default;

bool SegmentFile::writeAt(qint64 offset, const char* data, qint64 size) {
    if (m_closed || m_error)
        return false;
    if (!m_file.seek(offset) || m_file.write(data, size) != size) {
        m_error = fileError(QStringLiteral("Cannot write to"), m_path, m_file.errorString());
        return false;
    }
    return true;
}

bool SegmentFile::truncate() {
    if (m_closed || !m_file.resize(0)) {
        if (!m_error)
            m_error = fileError(QStringLiteral("Cannot empty"), m_path, m_file.errorString());
        return false;
    }
    return true;
}

void SegmentFile::closeFile() {
    m_closed = true;
    m_file.close();
    if (m_file.error() != QFileDevice::NoError && !m_error)
        m_error = fileError(QStringLiteral("Cannot close"), m_path, m_file.errorString());
}

void SegmentFile::closeNow() {
    if (!m_closed)
        closeFile();
}

void SegmentFile::write(const QByteArray& chunk) {
    if (m_closed || m_error)
        return;
    if (m_file.write(chunk) != chunk.size())
        m_error = fileError(QStringLiteral("Cannot write to"), m_path, m_file.errorString());
}

QCoro::Task<QString> SegmentFile::close() {
    if (!m_closed) {
        m_closed = true; // nothing is written meanwhile
        co_await nextTick();
        closeFile();
    }
    co_return m_path;
}

QCoro::Task<> SegmentFile::abort() {
    if (m_closed)
        co_return;
    m_closed = true;
    co_await nextTick();
    m_file.close();
    if (m_file.exists())
        m_file.remove();
}

// --- SegmentedTransfer ------------------------------------------------------------------------

SegmentedTransfer::SegmentedTransfer(DownloadItem* item, std::shared_ptr<SegmentFile> file,
                                     Version version, QUrl target, Options options, Hooks hooks)
    : m_item(item), m_file(std::move(file)), m_version(std::move(version)),
      m_options(std::move(options)), m_hooks(std::move(hooks)), m_link(displayLink(item->url())),
      m_target(std::move(target)) {
    Q_ASSERT(segmentsCover(item->segments(), m_version.total));
    for (const DownloadSegment& segment : item->segments())
        m_ranges.push_back(Range{segment});
    m_options.connections = std::max(m_options.connections, 1);
    m_saveTimer = new QTimer(this);
    m_saveTimer->setInterval(m_options.saveInterval);
    // The ranges as the run found them are what the list names already.
    m_synced = item->segments();
    connect(m_saveTimer, &QTimer::timeout, this, [this] {
        if (m_state != State::Running || !m_unsaved)
            return;
        m_unsaved = false;
        saveSynced();
    });
}

SegmentedTransfer::~SegmentedTransfer() {
    awaitSync();
    // Ends quietly: nothing is counted or saved from here.
    for (const auto& connection : m_connections) {
        if (QNetworkReply* reply = std::exchange(connection->reply, {}).data()) {
            disconnect(reply, nullptr, this, nullptr);
            reply->deleteLater();
        }
    }
}

DownloadSegments SegmentedTransfer::segments() const {
    DownloadSegments segments;
    segments.reserve(static_cast<qsizetype>(m_ranges.size()));
    for (const Range& range : m_ranges)
        segments.append(range.segment);
    return segments;
}

int SegmentedTransfer::activeConnections() const {
    return static_cast<int>(std::count_if(m_connections.begin(), m_connections.end(),
                                          [](const auto& c) { return !c->reply.isNull(); }));
}

void SegmentedTransfer::adopt(QNetworkReply* reply, QNetworkAccessManager* client) {
    const auto first = std::find_if(m_ranges.begin(), m_ranges.end(),
                                    [](const Range& range) { return !range.segment.isDone(); });
    Q_ASSERT(first != m_ranges.end() && m_connections.empty());
    auto connection = std::make_unique<Connection>();
    connection->client = client;
    connection->range = &*first;
    connection->headAccepted = true; // the run has checked it
    first->connection = connection.get();
    m_connections.push_back(std::move(connection));
    attach(m_connections.back().get(), reply);
}

void SegmentedTransfer::start() {
    if (m_state != State::Running)
        return;
    m_saveTimer->start();
    if (allDone()) {
        finish(State::Completed);
        return;
    }
    spread();
    dispatch();
    updateConnectionCount();
    // What the adopted response holds already came before its signals were connected.
    if (!m_connections.empty() && m_state == State::Running && m_connections.front()->reply)
        pump(m_connections.front().get());
}

QCoro::Task<SegmentedTransfer::Outcome> SegmentedTransfer::finished() {
    struct Awaiter {
        SegmentedTransfer* transfer;
        bool await_ready() const noexcept { return transfer->m_state != State::Running; }
        void await_suspend(std::coroutine_handle<> waiter) { transfer->m_waiter = waiter; }
        void await_resume() const noexcept {}
    };
    co_await Awaiter{this};
    switch (m_state) {
    case State::Completed:
        co_return Outcome::Completed;
    case State::Restart:
        co_return Outcome::Restart;
    default:
        co_return Outcome::Failed;
    }
}

void SegmentedTransfer::cancel(bool abortNow) {
    if (m_state != State::Running)
        return;
    for (const auto& connection : m_connections)
        releaseReply(connection.get(), abortNow);
    finish(State::Cancelled);
}

// Gives every idle connection work: a range that waits, else the second half of the largest
// range still running. A new connection is opened only for a range that waits, while there are
// fewer than allowed: how many share the file was settled when it was planned.
void SegmentedTransfer::dispatch() {
    while (m_state == State::Running) {
        Connection* idle = nullptr;
        for (const auto& connection : m_connections) {
            if (!connection->range && !connection->retired) {
                idle = connection.get();
                break;
            }
        }
        const auto open = std::count_if(m_connections.begin(), m_connections.end(),
                                        [](const auto& c) { return !c->retired; });
        Range* work = nullptr;
        for (Range& range : m_ranges) {
            if (!range.connection && !range.retry && !range.segment.isDone()) {
                work = &range;
                break;
            }
        }
        if (!idle && (!work || static_cast<int>(open) >= m_options.connections))
            return;
        if (!work)
            work = split();
        if (!work)
            return;
        if (!idle) {
            auto connection = std::make_unique<Connection>();
            connection->client = m_hooks.acquireClient();
            idle = connection.get();
            m_connections.push_back(std::move(connection));
        }
        launch(idle, work);
    }
}

// Saved ranges go on over as many connections as are allowed now, each with a share of at least
// minBytesPerConnection: the largest ranges still to fetch are halved until there are enough.
void SegmentedTransfer::spread() {
    for (;;) {
        const auto open = std::count_if(m_ranges.begin(), m_ranges.end(),
                                        [](const Range& range) { return !range.segment.isDone(); });
        if (open >= m_options.connections)
            return;
        auto largest = m_ranges.end();
        for (auto it = m_ranges.begin(); it != m_ranges.end(); ++it) {
            if (!it->connection && it->segment.remaining() >= 2 * minBytesPerConnection &&
                (largest == m_ranges.end() ||
                 it->segment.remaining() > largest->segment.remaining()))
                largest = it;
        }
        if (largest == m_ranges.end())
            return;
        const qint64 middle = largest->segment.next() + largest->segment.remaining() / 2;
        m_ranges.insert(std::next(largest),
                        Range{DownloadSegment{middle, largest->segment.end, 0}});
        largest->segment.end = middle;
    }
}

SegmentedTransfer::Range* SegmentedTransfer::split() {
    // Only a range whose answer is arriving: one still waiting for its answer may yet fail.
    auto largest = m_ranges.end();
    for (auto it = m_ranges.begin(); it != m_ranges.end(); ++it) {
        if (it->connection && it->connection->headAccepted &&
            it->segment.remaining() >= 2 * minSplitBytes &&
            (largest == m_ranges.end() || it->segment.remaining() > largest->segment.remaining()))
            largest = it;
    }
    if (largest == m_ranges.end())
        return nullptr;
    // The running connection keeps the first half; the response it reads is cut off there.
    const qint64 middle = largest->segment.next() + largest->segment.remaining() / 2;
    const auto second = m_ranges.insert(std::next(largest),
                                        Range{DownloadSegment{middle, largest->segment.end, 0}});
    largest->segment.end = middle;
    return &*second;
}

void SegmentedTransfer::launch(Connection* connection, Range* range) {
    Q_ASSERT(!connection->range && !range->connection);
    connection->range = range;
    range->connection = connection;
    connection->headAccepted = false;
    connection->redirects = 0;
    send(connection);
}

void SegmentedTransfer::send(Connection* connection) {
    const Range* range = connection->range;
    const QNetworkRequest request =
        m_hooks.request(m_target, range->segment.next(), range->segment.end - 1);
    attach(connection, connection->client->get(request));
}

// The range keeps its connection while the manager looks at where the answer leads; from there
// on, every range is asked for at the new place.
void SegmentedTransfer::followRedirect(Connection* connection, const QUrl& to) {
    const QUrl from = connection->reply->url();
    const QUrl next = from.resolved(to);
    releaseReply(connection);
    if (++connection->redirects > maxRangeRedirects) {
        finish(State::Failed, TransferFailure(QStringLiteral("Too many redirects (more than %1), "
                                                             "uri=%2")
                                                  .arg(maxRangeRedirects)
                                                  .arg(m_link)));
        return;
    }
    [](QPointer<SegmentedTransfer> self, Connection* connection, Range* range, QUrl from,
       QUrl next) -> QCoro::Task<> {
        const std::optional<QString> refusal = co_await self->m_hooks.checkRedirect(from, next);
        if (!self || self->m_state != State::Running || connection->range != range ||
            connection->reply)
            co_return;
        if (refusal) {
            self->finish(State::Failed, TransferFailure(*refusal));
            co_return;
        }
        self->m_target = next;
        self->send(connection);
        self->updateConnectionCount();
    }(this, connection, connection->range, from, next);
}

void SegmentedTransfer::attach(Connection* connection, QNetworkReply* reply) {
    connection->reply = reply;
    connection->stallFailure.reset();
    reply->setReadBufferSize(m_options.readBufferSize);
    if (!connection->stall) {
        connection->stall = new QTimer(this);
        connection->stall->setSingleShot(true);
        connection->stall->setInterval(m_options.timeout);
        connect(connection->stall, &QTimer::timeout, this, [this, connection] {
            QNetworkReply* stalled = connection->reply;
            if (m_state != State::Running || !stalled || connection->held)
                return;
            const qint64 ms = m_options.timeout.count();
            connection->stallFailure =
                QStringLiteral("No data received for %1 %2")
                    .arg(QString::number(static_cast<double>(ms) / 1000.0),
                         ms == 1000 ? QStringLiteral("second") : QStringLiteral("seconds"));
            stalled->abort(); // finished() follows and fails the range
        });
    }
    connection->stall->start();
    const auto onData = [this, connection, reply] {
        if (connection->reply != reply)
            return;
        if (connection->stall && !connection->held)
            connection->stall->start();
        pump(connection);
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, onData);
    connect(reply, &QNetworkReply::readyRead, this, onData);
    connect(reply, &QNetworkReply::finished, this, onData);
    connect(reply, &QNetworkReply::redirected, this, [connection] {
        if (connection->stall && !connection->held)
            connection->stall->start();
    });
}

void SegmentedTransfer::pump(Connection* connection) {
    QNetworkReply* reply = connection->reply;
    if (m_state != State::Running || !reply || connection->held)
        return;
    if (!connection->headAccepted) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray location = reply->rawHeader("Location").trimmed();
        if (isRedirect(status) && !location.isEmpty()) {
            followRedirect(connection, QUrl(QString::fromUtf8(location)));
            return;
        }
        if (!reply->isFinished() && status == 0)
            return; // the answer's head is not here yet
        if (status == 0) {
            rangeFailed(connection, failureOf(connection));
            return;
        }
        if (!acceptHead(connection, status))
            return;
        connection->headAccepted = true;
        // A connection left idle meanwhile may take half of this range now.
        if (std::any_of(m_connections.begin(), m_connections.end(),
                        [](const auto& c) { return !c->range && !c->retired; })) {
            dispatch();
            updateConnectionCount();
        }
    }
    const qint64 chunkBytes = std::max<qint64>(m_hooks.chunkBytes(), 1);
    while (connection->reply == reply && reply->bytesAvailable() > 0) {
        Range* range = connection->range;
        const qint64 wanted = std::min(chunkBytes, range->segment.remaining());
        if (wanted <= 0)
            break;
        const QByteArray chunk = reply->read(wanted);
        if (chunk.isEmpty())
            break;
        if (!m_file->writeAt(range->segment.next(), chunk.constData(), chunk.size())) {
            finish(State::Failed, TransferFailure(m_file->error().value_or(QString())));
            return;
        }
        // Counted only once it is in the file: a saved range never claims a byte that is not.
        range->segment.received += chunk.size();
        range->failures = 0;
        m_unsaved = true;
        const std::chrono::microseconds pause = m_hooks.received(chunk.size());
        if (m_state != State::Running || connection->reply != reply)
            return; // the count paused or stopped the download
        if (range->segment.isDone())
            break;
        if (pause > std::chrono::microseconds::zero()) {
            holdReading(connection, pause);
            return;
        }
    }
    if (connection->reply != reply || !connection->range)
        return;
    if (connection->range->segment.isDone()) {
        rangeDone(connection);
        return;
    }
    if (!reply->isFinished() || reply->bytesAvailable() > 0)
        return;
    // The response ended before its range did.
    rangeFailed(connection, failureOf(connection));
}

TransferFailure SegmentedTransfer::failureOf(const Connection* connection) const {
    const QNetworkReply* reply = connection->reply;
    if (connection->stallFailure)
        return TransferFailure::stalled(*connection->stallFailure);
    if (reply->error() != QNetworkReply::NoError)
        return TransferFailure::network(reply->errorString(), reply->error());
    return TransferFailure::shortBody(
        QStringLiteral("The connection closed %1 bytes before the end of its range, uri=%2")
            .arg(connection->range->segment.remaining())
            .arg(m_link));
}

bool SegmentedTransfer::acceptHead(Connection* connection, int status) {
    QNetworkReply* reply = connection->reply;
    if (status == 200 || status == 416) {
        // The whole file, or nothing at this offset: the server's file is not the one the ranges
        // hold (or it no longer serves ranges).
        finish(State::Restart);
        return false;
    }
    if (status != 206) {
        std::optional<std::chrono::milliseconds> retryAfter;
        if (reply->hasRawHeader("Retry-After"))
            retryAfter =
                parseRetryAfter(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc());
        rangeFailed(connection, TransferFailure::http(QStringLiteral("Server returned HTTP %1, "
                                                                     "uri=%2")
                                                          .arg(status)
                                                          .arg(m_link),
                                                      status, retryAfter));
        return false;
    }
    // If-Range asked for this version; a server that ignores it still names its version.
    const bool same = continuesVersion(*reply, connection->range->segment.next(), m_version);
    if (!same) {
        finish(State::Restart);
        return false;
    }
    return true;
}

void SegmentedTransfer::rangeDone(Connection* connection) {
    Range* range = connection->range;
    // A response that would go on past the range's end (a range split meanwhile, or the first
    // response, which asked for the whole file) is cut off here.
    releaseReply(connection);
    connection->range = nullptr;
    range->connection = nullptr;
    mergeFinished();
    if (allDone()) {
        finish(State::Completed); // the whole file needs no ranges saved
        return;
    }
    m_unsaved = false;
    saveSynced();
    dispatch();
    updateConnectionCount();
}

void SegmentedTransfer::rangeFailed(Connection* connection, const TransferFailure& why) {
    Range* range = connection->range;
    const bool answered = connection->headAccepted;
    releaseReply(connection);
    connection->range = nullptr;
    range->connection = nullptr;
    if (!answered && isRefusalOfAnExtraConnection(why) && othersStream(connection)) {
        // The server allows fewer connections than this one made: the range waits for the
        // next connection that is free (not before the time the server asked for), and no
        // new connection is opened for it.
        retire(connection);
        if (why.retryAfter)
            waitBeforeRetry(range, *why.retryAfter);
        dispatch();
        updateConnectionCount();
        return;
    }
    // What asking again cannot mend ends the transfer at once.
    if (!isTransient(why) || ++range->failures > m_options.retries) {
        finish(State::Failed, why);
        return;
    }
    // This range alone waits before its next attempt, at least as long as the server asked;
    // the connection takes other work meanwhile.
    auto delay = m_options.retryDelay * (1 << std::min(range->failures - 1, 10));
    if (why.retryAfter)
        delay = std::max<std::chrono::milliseconds>(
            delay, std::min(*why.retryAfter, m_options.longestRetryAfter));
    waitBeforeRetry(range, delay);
    dispatch();
    updateConnectionCount();
}

bool SegmentedTransfer::othersStream(const Connection* connection) const {
    // One still waiting for its answer counts: it may yet stream. Should it be refused too, it
    // finds no other connection, and its refusal ends the transfer.
    return std::any_of(m_connections.begin(), m_connections.end(), [connection](const auto& c) {
        return c.get() != connection && !c->retired && c->reply;
    });
}

void SegmentedTransfer::retire(Connection* connection) {
    connection->retired = true;
    if (connection->client)
        m_hooks.releaseClient(std::exchange(connection->client, nullptr));
    const auto left = std::count_if(m_connections.begin(), m_connections.end(),
                                    [](const auto& c) { return !c->retired; });
    m_options.connections = std::max<int>(1, static_cast<int>(left));
}

void SegmentedTransfer::waitBeforeRetry(Range* range, std::chrono::milliseconds delay) {
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, range, timer] {
        timer->deleteLater();
        if (m_state != State::Running || range->retry != timer)
            return;
        range->retry = nullptr;
        dispatch();
        updateConnectionCount();
    });
    range->retry = timer;
    timer->start(delay);
}

void SegmentedTransfer::releaseReply(Connection* connection, bool abortNow) {
    connection->held = false;
    connection->stallFailure.reset();
    if (connection->stall)
        connection->stall->stop();
    if (QTimer* hold = std::exchange(connection->hold, nullptr)) {
        hold->stop();
        hold->deleteLater();
    }
    if (QNetworkReply* reply = std::exchange(connection->reply, {}).data()) {
        disconnect(reply, nullptr, this, nullptr);
        // Deleting a reply ends its request (and its connection, when it was still sending).
        if (abortNow)
            reply->abort();
        reply->deleteLater();
    }
}

void SegmentedTransfer::holdReading(Connection* connection, std::chrono::microseconds pause) {
    connection->held = true;
    if (connection->stall)
        connection->stall->stop();
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // Timers count whole milliseconds; rounding up keeps the rate at or below the cap.
    timer->setInterval(std::chrono::ceil<std::chrono::milliseconds>(pause));
    connect(timer, &QTimer::timeout, this, [this, connection, timer] {
        timer->deleteLater();
        if (connection->hold != timer)
            return;
        connection->hold = nullptr;
        connection->held = false;
        if (m_state != State::Running || !connection->reply)
            return;
        connection->stall->start();
        pump(connection);
    });
    connection->hold = timer;
    timer->start();
}

// Neighbouring finished ranges become one, so the saved list stays short however often ranges
// were split.
void SegmentedTransfer::mergeFinished() {
    for (auto it = m_ranges.begin(); it != m_ranges.end();) {
        const auto next = std::next(it);
        if (next != m_ranges.end() && it->segment.isDone() && next->segment.isDone() &&
            !it->connection && !next->connection && !it->retry && !next->retry) {
            it->segment.end = next->segment.end;
            it->segment.received += next->segment.received;
            m_ranges.erase(next);
        } else {
            ++it;
        }
    }
}

bool SegmentedTransfer::allDone() const {
    return std::all_of(m_ranges.begin(), m_ranges.end(),
                       [](const Range& range) { return range.segment.isDone(); });
}

void SegmentedTransfer::finish(State state, std::optional<TransferFailure> failure) {
    if (m_state != State::Running)
        return;
    m_state = state;
    m_failure = std::move(failure);
    m_saveTimer->stop();
    for (const auto& connection : m_connections) {
        releaseReply(connection.get());
        if (connection->client)
            m_hooks.releaseClient(std::exchange(connection->client, nullptr));
    }
    for (Range& range : m_ranges) {
        if (QTimer* retry = std::exchange(range.retry, nullptr)) {
            retry->stop();
            retry->deleteLater();
        }
    }
    mergeFinished();
    awaitSync();
    // A stopped transfer names every range it wrote once the disk has them (one sync, at the
    // end of the run), else those of the last sync that reached the disk. A whole file needs
    // no ranges, and one of another version keeps none.
    if (state == State::Completed || state == State::Restart || m_file->syncNow(m_options.syncData))
        syncItem();
    else if (m_item)
        m_item->setSegments(m_synced);
    if (m_item)
        m_item->setRangeConnections(-1);
    // The run resumes from the event loop, never inside the call that ended the transfer.
    if (const std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

void SegmentedTransfer::syncItem() {
    if (m_item)
        m_item->setSegments(segments());
}

void SegmentedTransfer::saveSynced() {
    if (m_syncing.valid()) {
        m_saveAgain = true;
        return;
    }
    const int descriptor = m_file->duplicateHandle();
    if (descriptor < 0)
        return;
    // Every byte counted here is in the file already (see pump), so the sync that starts now
    // takes them all to the disk.
    DownloadSegments claimed = segments();
    auto done = std::make_shared<std::promise<void>>();
    m_syncing = done->get_future().share();
    QThreadPool::globalInstance()->start(
        [sync = m_options.syncData ? m_options.syncData : syncFileData, descriptor, done,
         self = QPointer<SegmentedTransfer>(this), claimed = std::move(claimed)] {
            const QString failure = sync(descriptor);
            SegmentFile::closeDuplicate(descriptor);
            done->set_value();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, failure, claimed] {
                    if (self)
                        self->synced(failure, claimed);
                },
                Qt::QueuedConnection);
        });
}

void SegmentedTransfer::synced(const QString& failure, const DownloadSegments& claimed) {
    m_syncing = {};
    if (m_state != State::Running)
        return;
    if (!failure.isEmpty()) {
        finish(State::Failed, TransferFailure(fileError(QStringLiteral("Cannot write to"),
                                                        m_file->path(), failure)));
        return;
    }
    m_synced = claimed;
    if (m_item)
        m_item->setSegments(m_synced);
    m_hooks.save();
    if (m_state == State::Running && std::exchange(m_saveAgain, false))
        saveSynced();
}

void SegmentedTransfer::awaitSync() {
    if (m_syncing.valid())
        m_syncing.wait();
}

void SegmentedTransfer::updateConnectionCount() {
    if (m_state != State::Running || !m_item)
        return;
    const int count = activeConnections();
    if (count == m_shownConnections)
        return;
    m_shownConnections = count;
    m_item->setRangeConnections(count);
    m_hooks.changed();
}

} // namespace kvt
