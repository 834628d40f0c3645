#pragma once

#include "core/downloads/download_segment.h"
#include "core/downloads/download_storage_io.h"
#include "core/downloads/http_response.h"
#include "core/downloads/retry_policy.h"

#include <QCoroTask>
#include <QFile>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <coroutine>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace kvt {

class DownloadItem;

// Each connection of a split download gets at least this much of the file, so a smaller file
// is fetched over fewer connections (or one).
inline constexpr qint64 minBytesPerConnection = 2 * 1024 * 1024;
// A range that is still running is split for an idle connection only into halves of at least
// this size: below it, a new request costs more than the time it saves, and the running
// connection, cut off at the middle, throws away what the server had already sent past it.
inline constexpr qint64 minSplitBytes = 1024 * 1024;

// The ranges for up to `connections` connections over the bytes from `from` to `total`, each of
// at least minBytesPerConnection; the bytes before `from` (already in the file) come first as
// one finished range. Empty when the rest is too small for two connections.
DownloadSegments planSegments(qint64 from, qint64 total, int connections);
// Whether saved ranges describe a file of `total` bytes: in order from 0 to `total` without gap
// or overlap, each holding at most its length.
bool segmentsCover(const DownloadSegments& segments, qint64 total);
qint64 receivedIn(const DownloadSegments& segments);

// The partial file of a download fetched in ranges: it has its full size from the start (sparse
// where the file system allows) and each range is written at its own offset. Writes go straight
// to the operating system, so a byte counted as written is in the file even when the process
// is killed right after.
class SegmentFile final : public DownloadSink {
public:
    // Opens the file at `path` for writing at offsets, as it is. A file that cannot be opened
    // answers error().
    static std::shared_ptr<SegmentFile> open(const QString& path);
    ~SegmentFile() override;

    // Gives the file `size` bytes; false, with error() set, when it cannot.
    bool setSize(qint64 size);
    // Writes what was written so far through to the disk with `sync` (see syncFileData),
    // waiting for it; false, with error() set, when the disk did not take it.
    bool syncNow(const std::function<QString(int descriptor)>& sync);
    // A descriptor of its own for the open file, for a sync on another thread, which closes it
    // with closeDuplicate(); -1 when the file is closed.
    int duplicateHandle() const;
    static void closeDuplicate(int descriptor);

    // Writes at the offset; false, with error() set, when not all of it could be written.
    bool writeAt(qint64 offset, const char* data, qint64 size);
    // Empties the file; false, with error() set, when it cannot.
    bool truncate();
    // Closes without a wait.
    void closeNow();

    // At the file's current position.
    void write(const QByteArray& chunk) override;
    QCoro::Task<QString> close() override;
    QCoro::Task<> abort() override;
    QString path() const override { return m_path; }
    std::optional<QString> error() const override { return m_error; }

private:
    SegmentFile() = default;
    void closeFile();

    QFile m_file;
    QString m_path;
    bool m_closed = false;
    std::optional<QString> m_error;
};

// One run of a download over several connections: each range of the file is fetched over a
// connection of its own and written at its offset. When a connection has finished its range and
// none waits, the largest range still running is split in two and the idle connection takes its
// second half, so the end of the file is not left to one slow connection. A range that fails is
// tried again on its own, a few times with a growing pause, while the others go on, when its
// failure is one that may pass (a broken connection, a stall, a busy server); the transfer fails
// when a range cannot be completed. A server that allows fewer connections than asked refuses
// the extra one (401, 403, 429 or 503, or it resets the connection before any answer): while
// another connection streams, the refused range goes back to be taken by the next connection
// that is free, and the transfer goes on with one connection fewer. A range's answer that redirects
// is followed where the download manager allows it, and later ranges are asked for there. Every
// answer must be the same version of the file as the first: the same total, and the same ETag or
// Last-Modified where the server gives them; another answer ends the transfer with Restart.
//
// The ranges handed over to be saved never claim a byte the disk may not have: before each save
// the file's data is synced on a thread of its own, and the save names the ranges as they were
// when that sync began. The saved ranges thus lag one sync (about a second) behind the bytes
// received, and a power cut costs that second, never a run of zeros in a finished file.
class SegmentedTransfer : public QObject {
    Q_OBJECT

public:
    struct Options {
        // Connections at once.
        int connections = 2;
        // A range that failed for a passing reason is tried again this many times in a row
        // without new bytes, after retryDelay, which doubles after each failure.
        int retries = 3;
        std::chrono::milliseconds retryDelay{500};
        // A server's Retry-After is honoured up to this long.
        std::chrono::milliseconds longestRetryAfter = std::chrono::minutes(10);
        // A connection that waits this long for its answer or its next bytes fails. Time spent
        // while the transfer itself holds the reading (under the cap) does not count.
        std::chrono::milliseconds timeout{60000};
        // Bytes a response may buffer while it is not read, so that a held connection stops.
        qint64 readBufferSize = 1 << 20;
        // How often the ranges' progress is handed over to be saved while bytes arrive.
        std::chrono::milliseconds saveInterval{1000};
        // Writes the file's data through to the disk (see syncFileData); syncFileData when
        // empty. Called on a thread of its own before each save of the ranges.
        std::function<QString(int descriptor)> syncData;
    };

    // What the transfer asks of the download manager.
    struct Hooks {
        // A request to `target` (the link, or where it led) that asks for the bytes from `first`
        // to `last` (both included) of the version the file holds. Redirects are not followed
        // by the client: the transfer asks checkRedirect first.
        std::function<QNetworkRequest(const QUrl& target, qint64 first, qint64 last)> request;
        // Why a range's answer must not be followed from `from` to `to`; none when it may.
        std::function<QCoro::Task<std::optional<QString>>(QUrl from, QUrl to)> checkRedirect;
        // An HTTP client for one connection, and its return at the end.
        std::function<QNetworkAccessManager*()> acquireClient;
        std::function<void(QNetworkAccessManager*)> releaseClient;
        // How many bytes to take from a response at once.
        std::function<qint64()> chunkBytes;
        // `bytes` more are written: counts them, and answers how long this connection holds its
        // reading (zero for not at all). It may stop the transfer (a pause, the usage limit).
        std::function<std::chrono::microseconds(qint64 bytes)> received;
        // The item's ranges were brought up to date: save them.
        std::function<void()> save;
        // The number of connections changed.
        std::function<void()> changed;
    };

    // What the first answer said of the file; every range must come from the same version.
    using Version = FileVersion;

    enum class Outcome { Completed, Failed, Restart };

    // The ranges are the item's; the transfer keeps the item's ranges and connection count up to
    // date (the ranges whenever they are saved and when it ends).
    // Ranges are asked for at `target`: where the link's first answer came from.
    SegmentedTransfer(DownloadItem* item, std::shared_ptr<SegmentFile> file, Version version,
                      QUrl target, Options options, Hooks hooks);
    ~SegmentedTransfer() override;

    // Hands over the open response of the run's first request, its head accepted, which delivers
    // the file from the start of the first range still to fetch: that range is its own.
    void adopt(QNetworkReply* reply, QNetworkAccessManager* client);
    // Opens a connection for each range that waits, up to the number of connections.
    void start();
    // Waits until every range is in the file, a range failed for good, the file changed on the
    // server (Restart) or the transfer was cancelled (Failed, with no failure text).
    QCoro::Task<Outcome> finished();
    const std::optional<TransferFailure>& failure() const { return m_failure; }
    // Stops every connection at once; each range keeps what is written. Idempotent.
    void cancel(bool abortNow = false);

    DownloadSegments segments() const;
    int activeConnections() const;

private:
    struct Connection;
    struct Range {
        DownloadSegment segment;
        Connection* connection = nullptr;
        int failures = 0;        // in a row, without new bytes in between
        QTimer* retry = nullptr; // pending: the range waits for its next attempt
    };
    struct Connection {
        QNetworkAccessManager* client = nullptr;
        QPointer<QNetworkReply> reply;
        Range* range = nullptr;
        bool headAccepted = false;
        bool held = false; // under the cap
        int redirects = 0; // followed for the range it carries
        QTimer* stall = nullptr;
        QTimer* hold = nullptr;
        std::optional<QString> stallFailure;
        // Let go for good: the server refused it while others streamed (see rangeFailed).
        bool retired = false;
    };
    enum class State { Running, Completed, Failed, Restart, Cancelled };

    void dispatch();
    void spread();
    Range* split();
    void launch(Connection* connection, Range* range);
    void send(Connection* connection);
    void followRedirect(Connection* connection, const QUrl& to);
    void attach(Connection* connection, QNetworkReply* reply);
    void pump(Connection* connection);
    bool acceptHead(Connection* connection, int status);
    void rangeDone(Connection* connection);
    void rangeFailed(Connection* connection, const TransferFailure& why);
    // Whether a connection other than `connection` is receiving its range, or asking for it.
    bool othersStream(const Connection* connection) const;
    void retire(Connection* connection);
    // The range waits this long before a connection takes it again.
    void waitBeforeRetry(Range* range, std::chrono::milliseconds delay);
    // Why the connection's response ended before its range did.
    TransferFailure failureOf(const Connection* connection) const;
    void releaseReply(Connection* connection, bool abortNow = false);
    void holdReading(Connection* connection, std::chrono::microseconds pause);
    void mergeFinished();
    bool allDone() const;
    void finish(State state, std::optional<TransferFailure> failure = std::nullopt);
    void syncItem();
    // Syncs the file and then hands the ranges over to be saved (see the class comment).
    void saveSynced();
    void synced(const QString& failure, const DownloadSegments& claimed);
    // Waits for a sync under way, so that no other handle holds the file when it is closed.
    void awaitSync();
    void updateConnectionCount();

    QPointer<DownloadItem> m_item;
    std::shared_ptr<SegmentFile> m_file;
    Version m_version;
    Options m_options;
    Hooks m_hooks;
    QString m_link;
    QUrl m_target;
    std::list<Range> m_ranges; // in file order; pointers to them stay valid
    std::vector<std::unique_ptr<Connection>> m_connections;
    State m_state = State::Running;
    std::optional<TransferFailure> m_failure;
    QTimer* m_saveTimer = nullptr;
    bool m_unsaved = false;
    // The ranges as of the last sync that reached the disk: what the item names while the
    // transfer runs, and after it stops.
    DownloadSegments m_synced;
    bool m_saveAgain = false; // a save was asked for while a sync was under way
    std::shared_future<void> m_syncing;
    int m_shownConnections = -1;
    std::coroutine_handle<> m_waiter;
};

} // namespace kvt
