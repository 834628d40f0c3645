#pragma once

#include "core/downloads/download_segment.h"
#include "core/settings/settings_store.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <optional>

namespace kvt {

// The stored form of one download in the saved list.
struct DownloadSnapshot {
    QString id;
    QString url;
    QString fileName = QStringLiteral("download");
    bool customName = false;
    QString status = QStringLiteral("queued");
    qint64 receivedBytes = 0;
    qint64 totalBytes = 0;
    qint64 elapsedMillis = 0;
    std::optional<QString> savedPath;
    std::optional<QString> partialPath;
    std::optional<QString> error;
    // Written after the members above, only when set; a reader that does not know them
    // ignores them, and a list without them loads as before.
    std::optional<QString> etag;
    std::optional<QString> lastModified;
    std::optional<QString> fileId;
    std::optional<qint64> fileSize;
    std::optional<qint64> fileModified;
    // What the browser sent with the link (never its cookies), and the web page whose request
    // waits for the user.
    std::optional<QString> referer;
    std::optional<QString> userAgent;
    std::optional<QString> askedBy;
    // The browser sent cookies with the link (the cookies themselves are never saved): a
    // server that refuses the download once they are gone wants the user to sign in again.
    std::optional<bool> hadCookies;
    // The ranges of a download fetched over several connections, with what each holds on disk;
    // written only when there are any.
    DownloadSegments segments;

    // None when a present member holds a value of the wrong JSON type.
    static std::optional<DownloadSnapshot> fromJson(const QJsonObject& object);
    // The object as JSON text with its members in their fixed order
    // (QJsonObject itself would sort them).
    QByteArray toJson() const;

    bool operator==(const DownloadSnapshot&) const = default;
};

// Keeps the saved download list and the usage record.
//
// The list is one JSON text in a file of its own beside the preference file, written whole and
// atomically (a reader sees the old list or the new one, never half of either): escaped into the
// INI file, a list of ten thousand downloads took longer to write than a frame lasts. The usage
// record stays in the preference file. Both are written on a thread of their own, in the order
// they were saved; when saves come faster than the disk takes them, only the newest is written.
class DownloadHistoryStore : public QObject {
    Q_OBJECT
public:
    // The preference key of the list, and the name its file is given.
    static constexpr const char* historyKey = "download_history_v1";
    static constexpr const char* usageKey = "download_usage_v1";

    explicit DownloadHistoryStore(PreferenceLocation location = {}, QObject* parent = nullptr);
    // Waits for the writes still under way.
    ~DownloadHistoryStore() override;

    // Never fails: an unreadable list loads as empty. A list saved under the preference key by
    // an earlier version is read while there is no list file yet; the first save moves it.
    QCoro::Task<QList<DownloadSnapshot>> load();
    QCoro::Task<> save(QList<DownloadSnapshot> snapshots);
    QCoro::Task<qint64> loadUsage();
    QCoro::Task<> saveUsage(qint64 bytes);
    // Blocks until every save handed over so far is on disk.
    void flush();

    // The saved list from its stored text: an unreadable text gives an empty list.
    static QList<DownloadSnapshot> parse(const QString& text);
    static QList<DownloadSnapshot> parse(const QByteArray& json);
    // The list as its stored JSON text.
    static QByteArray encode(const QList<DownloadSnapshot>& snapshots);
    // The file that holds the saved list of the given preference file.
    static QString listFile(const QString& preferenceFile);
    QString listFile() const;

signals:
    // The list was handed over for writing (once per save).
    void listSaved();

private:
    struct Writer;
    QSettings& preferences();
    void startWriting();

    PreferenceLocation m_location;
    std::unique_ptr<QSettings> m_preferences;
    std::shared_ptr<Writer> m_writer;
    // One thread, so that the writes happen in the order they were handed over.
    std::unique_ptr<QThreadPool> m_pool;
};

} // namespace kvt
