#pragma once

#include "core/downloads/download_segment.h"
#include "core/downloads/download_storage_io.h"
#include "core/network/speed_monitor.h"
#include "core/util/checksum.h"
#include "core/util/clock.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace kvt {

// The state of one download, as the screens and the saved list know it.
class DownloadStatus {
    Q_GADGET
public:
    enum Value { Queued, Downloading, Paused, Completed, Failed };
    Q_ENUM(Value)

    // "queued", "downloading", "paused", "completed", "failed"
    static QString text(Value status);
};
using Status = DownloadStatus::Value;

// A link to add, with the file name the user chose for it, if any, and what the browser that
// handed it over knows of it. Every member has its default, so a list of the first few reads
// as a request.
struct DownloadRequest {
    QString url{};
    std::optional<QString> fileName{};
    // Sent with every request of the download (resumes, retries and every connection).
    std::optional<QString> referer{};
    std::optional<QString> userAgent{};
    // The value of a Cookie header; held in memory only, never saved or shown.
    std::optional<QString> cookies{};
    // The web page (its origin, e.g. "https://site.example") that asked for the download
    // without the user's say: the download waits for the user instead of starting.
    std::optional<QString> askedBy{};
    // Who handed the link over when a web page did (its origin, "null", or the bridge's mark
    // of a link the browser opened), also when it may start at once. Its link is checked as a
    // redirect from that page would be.
    std::optional<QString> linkedFrom{};
    // The file's checksum as its maker published it: the finished file is checked against it.
    std::optional<Checksum> checksum{};
};

// One download. The manager creates, owns and changes it; screens read it.
class DownloadItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString id READ id CONSTANT)
    // The link; "Change link" replaces it.
    Q_PROPERTY(QString url READ url NOTIFY changed)
    // The link as it may be shown: without a user name and password, cut to a readable length.
    Q_PROPERTY(QString displayUrl READ displayUrl NOTIFY changed)
    Q_PROPERTY(bool customName READ customName CONSTANT)
    Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
    Q_PROPERTY(kvt::DownloadStatus::Value status READ status NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(qint64 receivedBytes READ receivedBytes NOTIFY changed)
    Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY changed)
    Q_PROPERTY(qint64 remainingBytes READ remainingBytes NOTIFY changed)
    // Empty texts while none is set.
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(QString savedPath READ savedPathText NOTIFY changed)
    Q_PROPERTY(QString partialPath READ partialPathText NOTIFY changed)
    // -1 while the total size is unknown.
    Q_PROPERTY(double progress READ progressValue NOTIFY changed)
    Q_PROPERTY(double speedBytesPerSecond READ speedBytesPerSecond NOTIFY changed)
    Q_PROPERTY(qint64 elapsedMillis READ elapsedMillis NOTIFY changed)
    // -1 when no time left can be worked out.
    Q_PROPERTY(qint64 timeLeftSeconds READ timeLeftSeconds NOTIFY changed)
    Q_PROPERTY(kvt::SpeedMonitor* speedMonitor READ speedMonitor CONSTANT)
    // The web page that asked for this download and waits for the user's answer; empty once
    // the user started it, and for every download the user or the extension added.
    Q_PROPERTY(QString askedBy READ askedByText NOTIFY changed)
    // Connections that carry the download now: 0 unless it is downloading.
    Q_PROPERTY(int activeConnections READ activeConnections NOTIFY changed)
    // A download whose run failed for a passing reason waits, queued, to try again: the attempt
    // it waits to make (0 while it waits for none), how many attempts there are at most, when
    // it makes it (invalid while it waits for none), and the sentence every screen shows for it
    // ("Retrying in 8 s (attempt 2 of 5)"; empty while it waits for none).
    Q_PROPERTY(int retryAttempt READ retryAttempt NOTIFY changed)
    Q_PROPERTY(int retryAttempts READ retryAttempts NOTIFY changed)
    Q_PROPERTY(QDateTime nextAttemptAt READ nextAttemptAt NOTIFY changed)
    Q_PROPERTY(QString retryText READ retryText NOTIFY changed)
    // Queued until one of the places for downloads at once is free.
    Q_PROPERTY(bool waitingForSlot READ waitingForSlot NOTIFY changed)
    // Queued and due to start by itself (for a free place, or to try again); pause, stop and
    // remove take it out of its wait.
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
    // Its folder already has a file of its name and the download waits for the user to say
    // what to do with it.
    Q_PROPERTY(bool askingAboutFile READ askingAboutFile NOTIFY changed)
    // How a file of its name found in the folder settled it (NameOutcome).
    Q_PROPERTY(kvt::DownloadItem::NameOutcome nameOutcome READ nameOutcome NOTIFY changed)
    // The checksum the file is checked against: its hash ("SHA-256") and value, and the value the
    // finished file gave once it was hashed; empty texts while there is none.
    Q_PROPERTY(QString checksumAlgorithm READ checksumAlgorithm NOTIFY changed)
    Q_PROPERTY(QString expectedChecksum READ expectedChecksumText NOTIFY changed)
    Q_PROPERTY(QString computedChecksum READ computedChecksumText NOTIFY changed)
    // The download's own speed cap in bytes per second (0: none); the global cap still holds
    // for all downloads together.
    Q_PROPERTY(qint64 speedLimit READ speedLimit NOTIFY changed)

public:
    // How a file of the same name already in the folder settled the download.
    enum NameOutcome {
        NoOutcome,
        // Left out: the folder keeps its file, nothing was fetched.
        Skipped,
        // The file in the folder is this very file (its size and date as the server gives
        // them): it stands for the download, nothing was fetched.
        AlreadyDownloaded,
    };
    Q_ENUM(NameOutcome)

    struct Fields {
        QString id;
        QString url;
        QString fileName;
        bool customName = false;
        Status status = Status::Queued;
        qint64 receivedBytes = 0;
        qint64 totalBytes = 0;
        std::optional<QString> error;
        std::optional<QString> savedPath;
        std::optional<QString> partialPath;
        std::chrono::microseconds accumulatedElapsed{0};
        // What the response that started the file said of its version, so that a resume
        // appends only to the same version: a strong entity tag, else its modification date.
        std::optional<QString> etag;
        std::optional<QString> lastModified;
        // The file this download wrote, as it was when last opened or closed.
        std::optional<FileIdentity> fileIdentity;
        // What the browser sends with the link's requests. The cookies live in memory only.
        std::optional<QString> referer;
        std::optional<QString> userAgent;
        std::optional<QString> cookies;
        // The web page whose request waits for the user's answer.
        std::optional<QString> askedBy;
        // The web page that handed the link over (DownloadRequest::linkedFrom); not saved, a
        // restored request keeps it as askedBy.
        std::optional<QString> linkedFrom;
        // The ranges of a download fetched over several connections, with what each holds in
        // the file; empty for a file written from its start on (its size is its progress).
        DownloadSegments segments;
        // The browser gave cookies with the link, in this session or an earlier one.
        bool hadCookies = false;
        // The server serves ranges (a 206, or "Accept-Ranges: bytes"); none until it answered.
        std::optional<bool> resumable;
        // When the user or a program added it; invalid for one saved before this was kept.
        QDateTime addedAt;
        // The file of the same name the download takes the place of once it is whole.
        std::optional<QString> replaces;
        NameOutcome nameOutcome = NoOutcome;
        // The checksum the finished file must have, and what its hash came to (same hash).
        std::optional<Checksum> expectedChecksum;
        std::optional<QString> computedChecksum;
        // The download's own speed cap in bytes per second, on top of the global one; 0: none.
        qint64 speedLimit = 0;
    };

    DownloadItem(Fields fields, Clock clock, QObject* parent = nullptr);

    const QString& id() const { return m_f.id; }
    const QString& url() const { return m_f.url; }
    bool customName() const { return m_f.customName; }
    const QString& fileName() const { return m_f.fileName; }
    Status status() const { return m_f.status; }
    QString statusText() const { return DownloadStatus::text(m_f.status); }
    qint64 receivedBytes() const { return m_f.receivedBytes; }
    qint64 totalBytes() const { return m_f.totalBytes; }
    const std::optional<QString>& error() const { return m_f.error; }
    const std::optional<QString>& savedPath() const { return m_f.savedPath; }
    const std::optional<QString>& partialPath() const { return m_f.partialPath; }
    QString errorText() const { return m_f.error.value_or(QString()); }
    QString savedPathText() const { return m_f.savedPath.value_or(QString()); }
    QString partialPathText() const { return m_f.partialPath.value_or(QString()); }
    std::optional<TimePoint> runStartedAt() const { return m_runStartedAt; }
    std::chrono::microseconds accumulatedElapsed() const { return m_f.accumulatedElapsed; }
    // Made when first asked for: most downloads of a long list never run in a session, and a
    // monitor each would be ten thousand objects more at start-up.
    SpeedMonitor* speedMonitor() const;
    // Forgets the rate measured so far (nothing to forget for a download that has not run).
    void resetSpeed();
    const std::optional<QString>& etag() const { return m_f.etag; }
    const std::optional<QString>& lastModified() const { return m_f.lastModified; }
    const std::optional<FileIdentity>& fileIdentity() const { return m_f.fileIdentity; }
    const std::optional<QString>& referer() const { return m_f.referer; }
    const std::optional<QString>& userAgent() const { return m_f.userAgent; }
    const std::optional<QString>& cookies() const { return m_f.cookies; }
    const std::optional<QString>& askedBy() const { return m_f.askedBy; }
    QString askedByText() const { return m_f.askedBy.value_or(QString()); }
    const std::optional<QString>& linkedFrom() const { return m_f.linkedFrom; }
    const DownloadSegments& segments() const { return m_f.segments; }
    int activeConnections() const;
    bool hadCookies() const { return m_f.hadCookies; }
    const std::optional<bool>& resumable() const { return m_f.resumable; }
    const QDateTime& addedAt() const { return m_f.addedAt; }
    const std::optional<Checksum>& expectedChecksum() const { return m_f.expectedChecksum; }
    const std::optional<QString>& computedChecksum() const { return m_f.computedChecksum; }
    QString checksumAlgorithm() const {
        return m_f.expectedChecksum ? m_f.expectedChecksum->algorithmName() : QString();
    }
    QString expectedChecksumText() const {
        return m_f.expectedChecksum ? m_f.expectedChecksum->hex : QString();
    }
    QString computedChecksumText() const { return m_f.computedChecksum.value_or(QString()); }
    qint64 speedLimit() const { return m_f.speedLimit; }
    QString displayUrl() const;
    int retryAttempt() const { return m_retryAttempt; }
    int retryAttempts() const { return m_retryAttempts; }
    // When the next attempt is made, on the engine's clock.
    std::optional<TimePoint> retryDueAt() const { return m_retryDueAt; }
    QDateTime nextAttemptAt() const;
    QString retryText() const;
    bool waitingForSlot() const { return m_waitingForSlot; }
    bool waiting() const { return m_waitingForSlot || m_retryDueAt.has_value(); }
    const std::optional<QString>& replaces() const { return m_f.replaces; }
    NameOutcome nameOutcome() const { return m_f.nameOutcome; }
    bool askingAboutFile() const { return m_askingAboutFile; }

    // --- What the screens say of a download that gets no data ---
    // How long the running download has gone without data: since its run started or its last
    // bytes came. None while it does not run.
    std::optional<std::chrono::milliseconds> quietFor() const;
    // The attempt a download that failed for a passing reason makes now, once its wait is over:
    // which one, of how many, and the failure it retries after. It lasts until data comes or
    // the download leaves the run (paused, stopped, finished).
    struct Reconnect {
        int attempt = 0;
        int attempts = 0;
        QString reason;
    };
    const std::optional<Reconnect>& reconnect() const { return m_reconnect; }
    // The user's own start is no reconnect: it begins its attempts anew.
    void clearReconnect() { m_reconnect.reset(); }

    // Derived values
    std::chrono::microseconds elapsed() const;
    qint64 elapsedMillis() const;
    std::optional<double> progress() const;
    double progressValue() const { return progress().value_or(-1.0); }
    qint64 remainingBytes() const;
    std::optional<std::chrono::seconds> timeLeft() const;
    qint64 timeLeftSeconds() const;
    double speedBytesPerSecond() const;

    // Timing of runs
    void markRunStarted();
    void markRunStopped();
    void resetElapsed();
    void dispose();

    // Changes, made by the manager and its transfers only.
    void setFileName(const QString& name) {
        ++m_revision;
        m_f.fileName = name;
    }
    void setStatus(Status status);
    void setReceivedBytes(qint64 bytes) {
        ++m_revision;
        m_f.receivedBytes = bytes;
    }
    void addReceivedBytes(qint64 bytes);
    void setTotalBytes(qint64 bytes) {
        ++m_revision;
        m_f.totalBytes = bytes;
    }
    void setError(std::optional<QString> error) {
        ++m_revision;
        m_f.error = std::move(error);
    }
    void setSavedPath(std::optional<QString> path) {
        ++m_revision;
        m_f.savedPath = std::move(path);
    }
    void setPartialPath(std::optional<QString> path) {
        ++m_revision;
        m_f.partialPath = std::move(path);
    }
    void setValidators(std::optional<QString> etag, std::optional<QString> lastModified) {
        ++m_revision;
        m_f.etag = std::move(etag);
        m_f.lastModified = std::move(lastModified);
    }
    void setFileIdentity(std::optional<FileIdentity> identity) {
        ++m_revision;
        m_f.fileIdentity = std::move(identity);
    }
    void setAskedBy(std::optional<QString> origin) {
        ++m_revision;
        m_f.askedBy = std::move(origin);
    }
    void setSegments(DownloadSegments segments) {
        ++m_revision;
        m_f.segments = std::move(segments);
    }
    // The connections its ranges use now; -1 while it is not fetched in ranges.
    void setRangeConnections(int connections) {
        ++m_revision;
        m_rangeConnections = connections;
    }
    void setUrl(const QString& url) {
        ++m_revision;
        m_f.url = url;
    }
    void setCookies(std::optional<QString> cookies) {
        ++m_revision;
        m_f.cookies = std::move(cookies);
    }
    void setHadCookies(bool had) {
        ++m_revision;
        m_f.hadCookies = had;
    }
    void setResumable(std::optional<bool> resumable) {
        ++m_revision;
        m_f.resumable = resumable;
    }
    void setComputedChecksum(std::optional<QString> hex) {
        ++m_revision;
        m_f.computedChecksum = std::move(hex);
    }
    void setSpeedLimit(qint64 bytesPerSecond) {
        ++m_revision;
        m_f.speedLimit = bytesPerSecond;
    }
    // Waiting for attempt `attempt` of `attempts`, due at `dueAt`; none: waiting for no retry.
    void setRetryWait(int attempt, int attempts, std::optional<TimePoint> dueAt);
    void setWaitingForSlot(bool waiting) {
        ++m_revision;
        m_waitingForSlot = waiting;
    }
    void setReplaces(std::optional<QString> path) {
        ++m_revision;
        m_f.replaces = std::move(path);
    }
    void setNameOutcome(NameOutcome outcome) {
        ++m_revision;
        m_f.nameOutcome = outcome;
    }
    void setAskingAboutFile(bool asking) {
        ++m_revision;
        m_askingAboutFile = asking;
    }
    // Tells the item's observers that it changed.
    void notifyChanged() { emit changed(); }

    // Counts the item's changes: any change of what is saved of it moves it on.
    quint64 revision() const { return m_revision; }
    // The revision the saved list last received; kept here for the manager.
    quint64 savedRevision() const { return m_savedRevision; }
    void setSavedRevision(quint64 revision) { m_savedRevision = revision; }

signals:
    void changed();

private:
    Fields m_f;
    quint64 m_revision = 1;
    quint64 m_savedRevision = 0; // none: never saved
    Clock m_clock;
    std::optional<TimePoint> m_runStartedAt;
    mutable SpeedMonitor* m_speedMonitor = nullptr;
    int m_rangeConnections = -1;
    int m_retryAttempt = 0;
    int m_retryAttempts = 0;
    std::optional<TimePoint> m_retryDueAt;
    bool m_waitingForSlot = false;
    bool m_askingAboutFile = false;
    std::optional<TimePoint> m_lastDataAt;
    std::optional<Reconnect> m_reconnect;
};

} // namespace kvt
