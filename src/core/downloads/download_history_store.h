#pragma once

#include "core/settings/settings_store.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSettings>
#include <QString>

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

    // None when a present member holds a value of the wrong JSON type.
    static std::optional<DownloadSnapshot> fromJson(const QJsonObject& object);
    // The object as JSON text with its members in their fixed order
    // (QJsonObject itself would sort them).
    QByteArray toJson() const;

    bool operator==(const DownloadSnapshot&) const = default;
};

// Keeps the saved download list and the usage record.
class DownloadHistoryStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* historyKey = "download_history_v1";
    static constexpr const char* usageKey = "download_usage_v1";

    explicit DownloadHistoryStore(PreferenceLocation location = {}, QObject* parent = nullptr);
    ~DownloadHistoryStore() override;

    // Never fails: an unreadable list loads as empty.
    QCoro::Task<QList<DownloadSnapshot>> load();
    QCoro::Task<> save(QList<DownloadSnapshot> snapshots);
    QCoro::Task<qint64> loadUsage();
    // The saved list from its stored text: an unreadable text gives an empty list.
    static QList<DownloadSnapshot> parse(const QString& text);
    QCoro::Task<> saveUsage(qint64 bytes);

signals:
    // The list was handed to the preference store (once per save).
    void listSaved();

private:
    QSettings& preferences();

    PreferenceLocation m_location;
    std::unique_ptr<QSettings> m_preferences;
};

} // namespace kvt
