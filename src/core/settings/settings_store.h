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
    Q_PROPERTY(bool deleteToTrash READ deleteToTrash NOTIFY changed)
    Q_PROPERTY(QString rememberedRemoval READ rememberedRemoval NOTIFY changed)
    Q_PROPERTY(bool scheduleStartEnabled READ scheduleStartEnabled NOTIFY changed)
    Q_PROPERTY(int scheduleStartMinute READ scheduleStartMinute NOTIFY changed)
    Q_PROPERTY(bool schedulePauseEnabled READ schedulePauseEnabled NOTIFY changed)
    Q_PROPERTY(int schedulePauseMinute READ schedulePauseMinute NOTIFY changed)
    Q_PROPERTY(int scheduleDays READ scheduleDays NOTIFY changed)
    Q_PROPERTY(bool scheduleLimitEnabled READ scheduleLimitEnabled NOTIFY changed)
    Q_PROPERTY(int scheduleLimitFromMinute READ scheduleLimitFromMinute NOTIFY changed)
    Q_PROPERTY(int scheduleLimitToMinute READ scheduleLimitToMinute NOTIFY changed)
    Q_PROPERTY(qint64 scheduleLimitBytesPerSecond READ scheduleLimitBytesPerSecond NOTIFY changed)
    Q_PROPERTY(bool keepAwake READ keepAwake NOTIFY changed)
    Q_PROPERTY(QString proxyMode READ proxyMode NOTIFY changed)
    Q_PROPERTY(QString proxyHost READ proxyHost NOTIFY changed)
    Q_PROPERTY(int proxyPort READ proxyPort NOTIFY changed)
    Q_PROPERTY(QString proxyUser READ proxyUser NOTIFY changed)
    Q_PROPERTY(bool hasProxyPassword READ hasProxyPassword NOTIFY changed)
    Q_PROPERTY(QString existingFilePolicy READ existingFilePolicy NOTIFY changed)
    // Why the proxy password is not kept for the next start; empty while the keyring keeps it.
    Q_PROPERTY(QString proxyPasswordNote READ proxyPasswordNote NOTIFY changed)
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
    // Days of the week the schedule acts on, one bit a day from Monday (bit 0) to Sunday.
    static constexpr int everyDay = 0x7f;
    static constexpr int minutesPerDay = 24 * 60;
    static constexpr qint64 defaultScheduleLimit = 1024 * 1024;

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
    // "Also delete the file" moves the files to the desktop's trash instead of deleting them.
    bool deleteToTrash() const { return m_deleteToTrash; }
    // The answer the remove dialog gave with "Remember my choice": "keep" (the list only) or
    // "delete" (the files too); empty while the dialog asks each time.
    const QString& rememberedRemoval() const { return m_rememberedRemoval; }
    // The schedule: times are minutes after midnight, local time.
    bool scheduleStartEnabled() const { return m_scheduleStartEnabled; }
    int scheduleStartMinute() const { return m_scheduleStartMinute; }
    bool schedulePauseEnabled() const { return m_schedulePauseEnabled; }
    int schedulePauseMinute() const { return m_schedulePauseMinute; }
    int scheduleDays() const { return m_scheduleDays; }
    bool scheduleLimitEnabled() const { return m_scheduleLimitEnabled; }
    int scheduleLimitFromMinute() const { return m_scheduleLimitFromMinute; }
    int scheduleLimitToMinute() const { return m_scheduleLimitToMinute; }
    qint64 scheduleLimitBytesPerSecond() const { return m_scheduleLimitBytesPerSecond; }
    // The computer is kept from sleeping while downloads run.
    bool keepAwake() const { return m_keepAwake; }
    // "system", "none", "http" or "socks5"; a stored value KVT does not know reads as "system".
    const QString& proxyMode() const { return m_proxyMode; }
    const QString& proxyHost() const { return m_proxyHost; }
    int proxyPort() const { return m_proxyPort; }
    const QString& proxyUser() const { return m_proxyUser; }
    // Held for this run only: the password is kept in the system keyring, never in the file.
    const QString& proxyPassword() const { return m_proxyPassword; }
    bool hasProxyPassword() const { return !m_proxyPassword.isEmpty(); }
    const QString& proxyPasswordNote() const { return m_proxyPasswordNote; }
    // What a new download does when its folder already has a file of its name: "rename" (a
    // free name such as "song (1).mp3"), "ask", "overwrite" or "skip". A stored value KVT does
    // not know reads as "rename".
    const QString& existingFilePolicy() const { return m_existingFilePolicy; }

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
    QCoro::Task<> setDeleteToTrash(bool enabled);
    // "keep", "delete", or empty to ask again; anything else is ignored.
    QCoro::Task<> setRememberedRemoval(QString choice);
    QCoro::Task<> setScheduleStartEnabled(bool enabled);
    // Minutes after midnight; values outside the day are brought to its nearest end.
    QCoro::Task<> setScheduleStartMinute(int minute);
    QCoro::Task<> setSchedulePauseEnabled(bool enabled);
    QCoro::Task<> setSchedulePauseMinute(int minute);
    QCoro::Task<> setScheduleDays(int days);
    QCoro::Task<> setScheduleLimitEnabled(bool enabled);
    QCoro::Task<> setScheduleLimitFromMinute(int minute);
    QCoro::Task<> setScheduleLimitToMinute(int minute);
    QCoro::Task<> setScheduleLimit(qint64 bytesPerSecond);
    QCoro::Task<> setKeepAwake(bool enabled);
    // An unknown mode is ignored.
    QCoro::Task<> setProxyMode(QString mode);
    QCoro::Task<> setProxyHost(QString host);
    QCoro::Task<> setProxyPort(int port);
    QCoro::Task<> setProxyUser(QString user);
    // Not written to the preferences; announced like any change.
    void setProxyPassword(const QString& password);
    void setProxyPasswordNote(const QString& note);

    static bool isProxyMode(const QString& mode);
    // An unknown policy is ignored.
    QCoro::Task<> setExistingFilePolicy(QString policy);
    static bool isExistingFilePolicy(const QString& policy);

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
    QCoro::Task<> setText(QString SettingsStore::*field, QString key, QString value);
    QCoro::Task<> setMinute(int SettingsStore::*field, QString key, int minute);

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
    bool m_deleteToTrash = false;
    QString m_rememberedRemoval;
    bool m_scheduleStartEnabled = false;
    int m_scheduleStartMinute = 1 * 60;
    bool m_schedulePauseEnabled = false;
    int m_schedulePauseMinute = 7 * 60;
    int m_scheduleDays = everyDay;
    bool m_scheduleLimitEnabled = false;
    int m_scheduleLimitFromMinute = 9 * 60;
    int m_scheduleLimitToMinute = 17 * 60;
    qint64 m_scheduleLimitBytesPerSecond = defaultScheduleLimit;
    bool m_keepAwake = true;
    QString m_proxyMode = QStringLiteral("system");
    QString m_proxyHost;
    int m_proxyPort = 8080;
    QString m_proxyUser;
    QString m_proxyPassword;
    QString m_proxyPasswordNote;
    QString m_existingFilePolicy = QStringLiteral("rename");
};

} // namespace kvt
