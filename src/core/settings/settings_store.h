#pragma once

#include "core/settings/preference_file.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace kvt {

// The user's preferences; every setter changes the field, writes it through,
// waits for the write and then emits changed(). A write that fails keeps the change (it goes
// to disk with the next one) and says why in saveError.
class SettingsStore : public QObject {
    Q_OBJECT
    // Empty text while no folder is chosen.
    Q_PROPERTY(QString downloadDirectory READ downloadDirectoryText NOTIFY changed)
    Q_PROPERTY(bool extensionEnabled READ extensionEnabled NOTIFY changed)
    Q_PROPERTY(int extensionPort READ extensionPort NOTIFY changed)
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled NOTIFY changed)
    Q_PROPERTY(bool backgroundEnabled READ backgroundEnabled NOTIFY changed)
    Q_PROPERTY(bool startupEnabled READ startupEnabled NOTIFY changed)
    Q_PROPERTY(qint64 downloadLimitBytesPerSecond READ downloadLimitBytesPerSecond NOTIFY changed)
    Q_PROPERTY(qint64 uploadLimitBytesPerSecond READ uploadLimitBytesPerSecond NOTIFY changed)
    Q_PROPERTY(qint64 maxUsageBytes READ maxUsageBytes NOTIFY changed)
    Q_PROPERTY(int downloadConnections READ downloadConnections NOTIFY changed)
    Q_PROPERTY(bool autoRetry READ autoRetry NOTIFY changed)
    Q_PROPERTY(int stallTimeoutSeconds READ stallTimeoutSeconds NOTIFY changed)
    Q_PROPERTY(int maxActiveDownloads READ maxActiveDownloads NOTIFY changed)
    Q_PROPERTY(bool allowWebPageDownloads READ allowWebPageDownloads NOTIFY changed)
    Q_PROPERTY(QString listSort READ listSort NOTIFY changed)
    // Why the preferences could not be written last time; empty when they are on disk.
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)

public:
    static constexpr int defaultExtensionPort = 8765;
    // Connections one download may use at once (1: a single connection, as always).
    static constexpr int defaultDownloadConnections = 1;
    static constexpr int minDownloadConnections = 1;
    static constexpr int maxDownloadConnections = 16;
    // Seconds without data before a transfer reconnects (or, at its last attempt, fails).
    static constexpr int defaultStallTimeoutSeconds = 30;
    static constexpr int minStallTimeoutSeconds = 5;
    static constexpr int maxStallTimeoutSeconds = 600;
    // Downloads that transfer at once; the others wait queued for a free place.
    static constexpr int defaultMaxActiveDownloads = 16;
    static constexpr int minMaxActiveDownloads = 1;
    static constexpr int maxMaxActiveDownloads = 64;

    explicit SettingsStore(PreferenceLocation location = {}, QObject* parent = nullptr);
    ~SettingsStore() override;

    QCoro::Task<> load();

    const std::optional<QString>& downloadDirectory() const { return m_downloadDirectory; }
    QString downloadDirectoryText() const { return m_downloadDirectory.value_or(QString()); }
    bool extensionEnabled() const { return m_extensionEnabled; }
    int extensionPort() const { return m_extensionPort; }
    bool notificationsEnabled() const { return m_notificationsEnabled; }
    bool backgroundEnabled() const { return m_backgroundEnabled; }
    bool startupEnabled() const { return m_startupEnabled; }
    qint64 downloadLimitBytesPerSecond() const { return m_downloadLimitBytesPerSecond; }
    qint64 uploadLimitBytesPerSecond() const { return m_uploadLimitBytesPerSecond; }
    qint64 maxUsageBytes() const { return m_maxUsageBytes; }
    int downloadConnections() const { return m_downloadConnections; }
    bool autoRetry() const { return m_autoRetry; }
    int stallTimeoutSeconds() const { return m_stallTimeoutSeconds; }
    int maxActiveDownloads() const { return m_maxActiveDownloads; }
    // Links a web page sends to the bridge start at once instead of waiting for the user.
    bool allowWebPageDownloads() const { return m_allowWebPageDownloads; }
    // The download list's order, as the list names it ("added_asc", "name_desc" ...); the list
    // reads a value it does not know as its default.
    const QString& listSort() const { return m_listSort; }
    const QString& saveError() const { return m_saveError; }

    QCoro::Task<> setDownloadDirectory(std::optional<QString> directory);
    QCoro::Task<> setExtensionEnabled(bool enabled);
    QCoro::Task<> setNotificationsEnabled(bool enabled);
    QCoro::Task<> setBackgroundEnabled(bool enabled);
    QCoro::Task<> setStartupEnabled(bool enabled);
    QCoro::Task<> setExtensionPort(int port);
    QCoro::Task<> setDownloadLimit(qint64 bytesPerSecond);
    QCoro::Task<> setUploadLimit(qint64 bytesPerSecond);
    QCoro::Task<> setMaxUsage(qint64 bytes);
    // Values outside their range are brought to its nearest end.
    QCoro::Task<> setDownloadConnections(int connections);
    QCoro::Task<> setAutoRetry(bool enabled);
    QCoro::Task<> setStallTimeoutSeconds(int seconds);
    QCoro::Task<> setMaxActiveDownloads(int downloads);
    QCoro::Task<> setAllowWebPageDownloads(bool allowed);
    QCoro::Task<> setListSort(QString order);

    // Index of the preset nearest to value; ties keep the earlier index.
    static int closestPresetIndex(const QList<qint64>& presets, qint64 value);

    // Drops every listener of changed().
    void dispose();

signals:
    void changed();
    // Emitted when saveError changes: once when writing starts to fail, once when it works again.
    void saveErrorChanged();

private:
    PreferenceFile& preferences();
    void setSaveError(const QString& reason);
    // Writes (or, for none, removes) the key, waits for it, then emits changed().
    QCoro::Task<> writeThrough(QString key, std::optional<QVariant> value);
    QCoro::Task<> setFlag(bool SettingsStore::*field, QString key, bool enabled);
    // Negative limits are stored as 0 (no limit).
    QCoro::Task<> setLimit(qint64 SettingsStore::*field, QString key, qint64 value);
    QCoro::Task<> setBounded(int SettingsStore::*field, QString key, int value, int min, int max);

    PreferenceLocation m_location;
    std::shared_ptr<PreferenceFile> m_preferences;
    QString m_saveError;
    std::optional<QString> m_downloadDirectory;
    bool m_extensionEnabled = true;
    int m_extensionPort = defaultExtensionPort;
    bool m_notificationsEnabled = true;
    bool m_backgroundEnabled = true;
    bool m_startupEnabled = true;
    qint64 m_downloadLimitBytesPerSecond = 0;
    qint64 m_uploadLimitBytesPerSecond = 0;
    qint64 m_maxUsageBytes = 0;
    int m_downloadConnections = defaultDownloadConnections;
    bool m_autoRetry = true;
    int m_stallTimeoutSeconds = defaultStallTimeoutSeconds;
    int m_maxActiveDownloads = defaultMaxActiveDownloads;
    bool m_allowWebPageDownloads = false;
    // Oldest first: the order downloads were added in.
    QString m_listSort = QStringLiteral("added_asc");
};

} // namespace kvt
