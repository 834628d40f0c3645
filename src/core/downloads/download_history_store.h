#pragma once

#include "core/downloads/download_segment.h"
#include "core/settings/settings_store.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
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
    // Whether the server serves ranges, so that a pause can go on from where it stopped;
    // unset until a response said.
    std::optional<bool> resumable;
    // When the download was added, as ISO 8601 UTC ("2026-12-17T08:03:00Z"); unset for a
    // download saved before this was kept.
    std::optional<QString> addedAt;
    // The checksum the file is checked against ("sha256:<hex>"), and the hexadecimal value the
    // finished file's hash came to; unset while there is none.
    std::optional<QString> checksum;
    std::optional<QString> computedChecksum;
    // The download's own speed cap in bytes per second; unset when it has none.
    std::optional<qint64> speedLimitBps;
    // The ranges of a download fetched over several connections, with what each holds on disk;
    // written only when there are any.
    DownloadSegments segments;
    // The file of the same name in the folder that the finished download takes the place of
    // (a download told to overwrite it writes beside it until it is whole).
    std::optional<QString> replaces;
    // How the file name already taken in the folder settled the download: "skipped" or
    // "alreadyDownloaded"; unset otherwise.
    std::optional<QString> nameOutcome;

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
//
// A write that fails leaves the file as it was and keeps what it should have written: the next
// save (or flush) writes it, or the newer list saved meanwhile. saveError says why meanwhile.
// A damaged list file is never written over before a copy of it is kept beside it; a list file
// that is there but cannot be read (no permission, locked, an I/O error) is not written at all
// in that session, and saveError says so from the load on. One that reads shorter than its
// size counts as damaged.
// A save of the list: every download's id, in the list's order, and in full those that changed
// since the save before; the store writes the others as it wrote them last.
struct ListSave {
    QStringList order;
    QHash<QString, DownloadSnapshot> changed;

    static ListSave whole(const QList<DownloadSnapshot>& snapshots);
    // Takes over what changed in an older save that is not written (and never will be).
    void takeChangesFrom(const ListSave& older);
};

class DownloadHistoryStore : public QObject {
    Q_OBJECT
    // Why the list or the usage record could not be written last time; empty once they are.
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)
public:
    // The preference key of the list, and the name its file is given.
    static constexpr const char* historyKey = "download_history_v1";
    static constexpr const char* usageKey = "download_usage_v1";

    // A saved list as read: the downloads that could be taken, and whether anything could not
    // (text that is not JSON, cut short, an entry that is not a download or holds a value of
    // the wrong type). One bad entry costs that entry, not the list.
    struct ReadList {
        QList<DownloadSnapshot> snapshots;
        bool damaged = false;
    };

    explicit DownloadHistoryStore(PreferenceLocation location = {}, QObject* parent = nullptr);
    // Waits for the writes still under way.
    ~DownloadHistoryStore() override;

    // Never fails: a damaged list loads what can be read of it, possibly nothing. A damaged
    // list is copied aside (listDamaged tells where) and what was read of it written in its
    // place. A list saved under the preference key by an earlier version (or carried over from
    // an earlier version's store) is moved to the list file.
    QCoro::Task<QList<DownloadSnapshot>> load();
    QCoro::Task<> save(QList<DownloadSnapshot> snapshots);
    QCoro::Task<> saveChanges(ListSave list);
    QCoro::Task<qint64> loadUsage();
    QCoro::Task<> saveUsage(qint64 bytes);
    // Blocks until every save handed over so far is written, trying once more what failed;
    // true when the list handed over last is on disk.
    bool flush();

    const QString& saveError() const { return m_saveError; }

    // The saved list from its stored text.
    static ReadList read(const QByteArray& json);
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
    // flush() begins: whoever holds back a save hands it over now (directly connected).
    void flushing();
    // A save left out downloads whose text the store does not have (its list file was not
    // read as written): it wrote nothing and wants every download in full.
    void fullListWanted();
    // Emitted when saveError changes: once when writing starts to fail, once when it works again.
    void saveErrorChanged();
    // The list file was damaged: a copy of it was kept at `copy`, and the `recovered` downloads
    // that could be read from it were written in its place.
    void listDamaged(const QString& copy, int recovered);

private:
    struct Writer;
    PreferenceFile& preferences();
    void startWriting();
    void setSaveError(const QString& reason);

    PreferenceLocation m_location;
    std::shared_ptr<PreferenceFile> m_preferences;
    std::shared_ptr<Writer> m_writer;
    // One thread, so that the writes happen in the order they were handed over.
    std::unique_ptr<QThreadPool> m_pool;
    QString m_saveError;
};

} // namespace kvt
