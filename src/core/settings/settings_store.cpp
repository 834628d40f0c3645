#include "core/settings/settings_store.h"

#include "core/util/async.h"

#include <QPointer>
#include <QVariant>

#include <algorithm>
#include <limits>

namespace kvt {

namespace {

const QString keyDownloadDirectory = QStringLiteral("download_directory");
const QString keyExtensionEnabled = QStringLiteral("extension_enabled");
const QString keyExtensionPort = QStringLiteral("extension_port");
const QString keyNotificationsEnabled = QStringLiteral("notifications_enabled");
const QString keyBackgroundEnabled = QStringLiteral("background_enabled");
const QString keyStartupEnabled = QStringLiteral("startup_enabled");
const QString keyDownloadLimit = QStringLiteral("download_limit_bps");
const QString keyUploadLimit = QStringLiteral("upload_limit_bps");
const QString keyMaxUsage = QStringLiteral("max_usage_bytes");
const QString keyDownloadConnections = QStringLiteral("download_connections");
const QString keyAutoRetry = QStringLiteral("auto_retry");
const QString keyStallTimeout = QStringLiteral("stall_timeout_seconds");
const QString keyMaxActiveDownloads = QStringLiteral("max_active_downloads");
const QString keyAllowWebPageDownloads = QStringLiteral("allow_web_page_downloads");
const QString keyListSort = QStringLiteral("list_sort");

// An INI file hands every value back as text, the registry (an earlier version's store) as a
// number; a value that reads as neither keeps the field as it was.
bool readBool(const PreferenceFile& preferences, const QString& key, bool current) {
    const QVariant value = preferences.value(key);
    if (!value.isValid())
        return current;
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0"))
            return false;
        return current;
    }
    return value.canConvert<bool>() ? value.toBool() : current;
}

qint64 readInteger(const PreferenceFile& preferences, const QString& key, qint64 current) {
    const QVariant value = preferences.value(key);
    if (!value.isValid())
        return current;
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok ? number : current;
}

// A stored number outside its range is taken at the range's nearest end.
int readBounded(const PreferenceFile& preferences, const QString& key, int current, int min,
                int max) {
    return int(std::clamp<qint64>(readInteger(preferences, key, current), min, max));
}

// |a - b| without overflow, whatever the two values.
quint64 distance(qint64 a, qint64 b) {
    return a > b ? quint64(a) - quint64(b) : quint64(b) - quint64(a);
}

} // namespace

SettingsStore::SettingsStore(PreferenceLocation location, QObject* parent)
    : QObject(parent), m_location(std::move(location)) {}

SettingsStore::~SettingsStore() = default;

PreferenceFile& SettingsStore::preferences() {
    if (!m_preferences)
        m_preferences = PreferenceFile::open(m_location);
    return *m_preferences;
}

void SettingsStore::setSaveError(const QString& reason) {
    // Told once: the same failure again changes nothing, a write that works clears it.
    if (reason == m_saveError)
        return;
    m_saveError = reason;
    emit saveErrorChanged();
}

QCoro::Task<> SettingsStore::load() {
    const PreferenceFile& prefs = preferences();
    // Stored values are taken as they are: a hand-edited port 80 loads as 80.
    const QVariant directory = prefs.value(keyDownloadDirectory);
    m_downloadDirectory = directory.isValid() ? std::optional(directory.toString()) : std::nullopt;
    m_extensionEnabled = readBool(prefs, keyExtensionEnabled, m_extensionEnabled);
    const qint64 port = readInteger(prefs, keyExtensionPort, defaultExtensionPort);
    // Only a number beyond int cannot be held; anything else is the bridge's to refuse.
    m_extensionPort =
        port >= std::numeric_limits<int>::min() && port <= std::numeric_limits<int>::max()
            ? int(port)
            : defaultExtensionPort;
    m_notificationsEnabled = readBool(prefs, keyNotificationsEnabled, m_notificationsEnabled);
    m_backgroundEnabled = readBool(prefs, keyBackgroundEnabled, m_backgroundEnabled);
    m_startupEnabled = readBool(prefs, keyStartupEnabled, m_startupEnabled);
    m_downloadLimitBytesPerSecond =
        readInteger(prefs, keyDownloadLimit, m_downloadLimitBytesPerSecond);
    m_uploadLimitBytesPerSecond = readInteger(prefs, keyUploadLimit, m_uploadLimitBytesPerSecond);
    m_maxUsageBytes = readInteger(prefs, keyMaxUsage, m_maxUsageBytes);
    m_downloadConnections = readBounded(prefs, keyDownloadConnections, m_downloadConnections,
                                        minDownloadConnections, maxDownloadConnections);
    m_autoRetry = readBool(prefs, keyAutoRetry, m_autoRetry);
    m_stallTimeoutSeconds = readBounded(prefs, keyStallTimeout, m_stallTimeoutSeconds,
                                        minStallTimeoutSeconds, maxStallTimeoutSeconds);
    m_maxActiveDownloads = readBounded(prefs, keyMaxActiveDownloads, m_maxActiveDownloads,
                                       minMaxActiveDownloads, maxMaxActiveDownloads);
    m_allowWebPageDownloads = readBool(prefs, keyAllowWebPageDownloads, m_allowWebPageDownloads);
    const QVariant listSort = prefs.value(keyListSort);
    if (listSort.typeId() == QMetaType::QString)
        m_listSort = listSort.toString();
    // Preferences carried over from an earlier version that could not be written yet.
    setSaveError(prefs.lastError());
    co_await nextTick();
}

QCoro::Task<> SettingsStore::writeThrough(QString key, std::optional<QVariant> value) {
    QPointer<SettingsStore> self(this);
    // The whole file is written, with this change and any an earlier failed write kept.
    setSaveError(preferences().write({{std::move(key), std::move(value)}}));
    co_await nextTick();
    // The store may have gone while the write settled; then nobody is left to tell.
    if (self)
        emit self->changed();
}

QCoro::Task<> SettingsStore::setDownloadDirectory(std::optional<QString> directory) {
    const QString trimmed = directory.value_or(QString()).trimmed();
    m_downloadDirectory = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
    // Always written and announced, so picking the same folder again still confirms it.
    // A named local, not a conditional: g++ 12 destroys a conditional's temporary inside a
    // co_await expression twice.
    std::optional<QVariant> value;
    if (m_downloadDirectory)
        value = QVariant(*m_downloadDirectory);
    co_await writeThrough(keyDownloadDirectory, std::move(value));
}

QCoro::Task<> SettingsStore::setFlag(bool SettingsStore::*field, QString key, bool enabled) {
    if (this->*field == enabled)
        co_return;
    this->*field = enabled;
    co_await writeThrough(std::move(key), QVariant(enabled));
}

QCoro::Task<> SettingsStore::setLimit(qint64 SettingsStore::*field, QString key, qint64 value) {
    const qint64 limit = std::max<qint64>(value, 0);
    if (this->*field == limit)
        co_return;
    this->*field = limit;
    co_await writeThrough(std::move(key), QVariant(limit));
}

QCoro::Task<> SettingsStore::setBounded(int SettingsStore::*field, QString key, int value, int min,
                                        int max) {
    const int bounded = std::clamp(value, min, max);
    if (this->*field == bounded)
        co_return;
    this->*field = bounded;
    co_await writeThrough(std::move(key), QVariant(bounded));
}

QCoro::Task<> SettingsStore::setExtensionEnabled(bool enabled) {
    co_await setFlag(&SettingsStore::m_extensionEnabled, keyExtensionEnabled, enabled);
}

QCoro::Task<> SettingsStore::setNotificationsEnabled(bool enabled) {
    co_await setFlag(&SettingsStore::m_notificationsEnabled, keyNotificationsEnabled, enabled);
}

QCoro::Task<> SettingsStore::setBackgroundEnabled(bool enabled) {
    co_await setFlag(&SettingsStore::m_backgroundEnabled, keyBackgroundEnabled, enabled);
}

QCoro::Task<> SettingsStore::setStartupEnabled(bool enabled) {
    co_await setFlag(&SettingsStore::m_startupEnabled, keyStartupEnabled, enabled);
}

QCoro::Task<> SettingsStore::setExtensionPort(int port) {
    // Ports below 1024 need privileges; the settings screen validates before calling.
    if (port < 1024 || port > 65535 || port == m_extensionPort)
        co_return;
    m_extensionPort = port;
    co_await writeThrough(keyExtensionPort, QVariant(port));
}

QCoro::Task<> SettingsStore::setDownloadLimit(qint64 bytesPerSecond) {
    co_await setLimit(&SettingsStore::m_downloadLimitBytesPerSecond, keyDownloadLimit,
                      bytesPerSecond);
}

QCoro::Task<> SettingsStore::setUploadLimit(qint64 bytesPerSecond) {
    co_await setLimit(&SettingsStore::m_uploadLimitBytesPerSecond, keyUploadLimit, bytesPerSecond);
}

QCoro::Task<> SettingsStore::setMaxUsage(qint64 bytes) {
    co_await setLimit(&SettingsStore::m_maxUsageBytes, keyMaxUsage, bytes);
}

QCoro::Task<> SettingsStore::setDownloadConnections(int connections) {
    co_await setBounded(&SettingsStore::m_downloadConnections, keyDownloadConnections, connections,
                        minDownloadConnections, maxDownloadConnections);
}

QCoro::Task<> SettingsStore::setAutoRetry(bool enabled) {
    co_await setFlag(&SettingsStore::m_autoRetry, keyAutoRetry, enabled);
}

QCoro::Task<> SettingsStore::setStallTimeoutSeconds(int seconds) {
    co_await setBounded(&SettingsStore::m_stallTimeoutSeconds, keyStallTimeout, seconds,
                        minStallTimeoutSeconds, maxStallTimeoutSeconds);
}

QCoro::Task<> SettingsStore::setMaxActiveDownloads(int downloads) {
    co_await setBounded(&SettingsStore::m_maxActiveDownloads, keyMaxActiveDownloads, downloads,
                        minMaxActiveDownloads, maxMaxActiveDownloads);
}

QCoro::Task<> SettingsStore::setAllowWebPageDownloads(bool allowed) {
    co_await setFlag(&SettingsStore::m_allowWebPageDownloads, keyAllowWebPageDownloads, allowed);
}

QCoro::Task<> SettingsStore::setListSort(QString order) {
    if (order.isEmpty() || order == m_listSort)
        co_return;
    m_listSort = order;
    co_await writeThrough(keyListSort, QVariant(m_listSort));
}

int SettingsStore::closestPresetIndex(const QList<qint64>& presets, qint64 value) {
    int best = 0;
    for (int i = 1; i < presets.size(); ++i) {
        // Strictly nearer only: a tie keeps the earlier preset.
        if (distance(presets.at(i), value) < distance(presets.at(best), value))
            best = i;
    }
    return best;
}

void SettingsStore::dispose() {
    disconnect(this, &SettingsStore::changed, nullptr, nullptr);
}

} // namespace kvt
