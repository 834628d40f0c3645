/*
 * SettingsStore keeps each preference in a field, fills those fields from the process's shared
 * PreferenceFile in load(), and writes every change straight back. load() reads each key through
 * helpers that keep the field's current value when the key is absent or does not parse, then
 * reports any error the file already carries. Each setter first normalizes its input (clamp, trim
 * or a fixed list of accepted words) and returns without writing or announcing when the result
 * equals the field. Otherwise it sets the field and calls writeThrough, which writes the whole
 * file, records the save error and emits changed(). The file is opened on first use, not at
 * construction.
 */
#include "core/settings/settings_store.h"

#include "core/util/async.h"

#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <limits>

namespace kvt {

namespace {

// The names under which each field is stored in the preference file; renaming one means a value
// already on disk is no longer found and the field keeps its default.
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
const QString keyDeleteToTrash = QStringLiteral("delete_to_trash");
const QString keyRememberedRemoval = QStringLiteral("remove_choice");
const QString keyScheduleStartEnabled = QStringLiteral("schedule_start_enabled");
const QString keyScheduleStartTime = QStringLiteral("schedule_start_time");
const QString keySchedulePauseEnabled = QStringLiteral("schedule_pause_enabled");
const QString keySchedulePauseTime = QStringLiteral("schedule_pause_time");
const QString keyScheduleDays = QStringLiteral("schedule_days");
const QString keyScheduleLimitEnabled = QStringLiteral("schedule_limit_enabled");
const QString keyScheduleLimitFrom = QStringLiteral("schedule_limit_from");
const QString keyScheduleLimitTo = QStringLiteral("schedule_limit_to");
const QString keyScheduleLimit = QStringLiteral("schedule_limit_bps");
const QString keyKeepAwake = QStringLiteral("keep_awake");
const QString keyProxyMode = QStringLiteral("proxy_mode");
const QString keyProxyHost = QStringLiteral("proxy_host");
const QString keyProxyPort = QStringLiteral("proxy_port");
const QString keyProxyUser = QStringLiteral("proxy_user");
const QString keyExistingFilePolicy = QStringLiteral("existing_file_policy");

// An INI file hands every value back as text, the registry (an earlier version's store) as a
// number; a value that reads as neither keeps the field as it was.
bool readBool(const PreferenceFile& preferences, const QString& key, bool current) {
    // An invalid variant means the key is absent from the file.
    const QVariant value = preferences.value(key);
    if (!value.isValid())
        return current;
    // Text is trimmed and lowercased first, so " TRUE" reads as true, while "yes" or "on" keep the
    // current value.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0"))
            return false;
        return current;
    }
    // A non-text value such as an integer 0 or 2 goes through QVariant's own conversion, where any
    // nonzero number is true.
    return value.canConvert<bool>() ? value.toBool() : current;
}

// Absent keys and values that do not convert to a 64-bit integer keep the current value; "12abc"
// fails to convert and so leaves the field as it was.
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
    // The clamp is done on the 64-bit value before narrowing, so a stored 10000000000 becomes max
    // rather than a wrapped int. A stored -5 with the range 1..65535 becomes 1.
    return int(std::clamp<qint64>(readInteger(preferences, key, current), min, max));
}

// A time of day is kept as "HH:mm", which reads well in the file; one that does not read as a
// time keeps the field as it was.
int readMinute(const PreferenceFile& preferences, const QString& key, int current) {
    const QVariant value = preferences.value(key);
    if (!value.isValid())
        return current;
    // "7:05" splits into "7" and "05" and gives 7 * 60 + 5 = 425, while "07:05:00" has three parts
    // and keeps the current value.
    const QStringList parts = value.toString().trimmed().split(u':');
    if (parts.size() != 2)
        return current;
    bool hoursOk = false;
    bool minutesOk = false;
    const int hours = parts[0].toInt(&hoursOk);
    const int minutes = parts[1].toInt(&minutesOk);
    if (!hoursOk || !minutesOk || hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
        return current;
    // The result is a minute of the day, from 0 for "00:00" to 1439 for "23:59".
    return hours * 60 + minutes;
}

// Any value present is taken in its text form, untrimmed; only an absent key keeps the current
// value.
QString readText(const PreferenceFile& preferences, const QString& key, const QString& current) {
    const QVariant value = preferences.value(key);
    return value.isValid() ? value.toString() : current;
}

// This is the inverse of readMinute: 425 gives "07:05". Callers pass a minute already clamped to
// 0..1439.
QString minuteText(int minute) {
    return QStringLiteral("%1:%2")
        .arg(minute / 60, 2, 10, QLatin1Char('0'))
        .arg(minute % 60, 2, 10, QLatin1Char('0'));
}

// |a - b| without overflow, whatever the two values.
quint64 distance(qint64 a, qint64 b) {
    // Both operands are cast to unsigned before subtracting, so for a = INT64_MAX and b =
    // INT64_MIN the result is exactly 2^64 - 1, where a signed a - b would overflow.
    return a > b ? quint64(a) - quint64(b) : quint64(b) - quint64(a);
}

} // namespace

// Nothing is read here; the file is opened by the first call to preferences().
SettingsStore::SettingsStore(PreferenceLocation location, QObject* parent)
    : QObject(parent), m_location(std::move(location)) {}

SettingsStore::~SettingsStore() = default;

// The file is opened lazily and held through a shared pointer, so every store opened on the same
// location works on the same PreferenceFile object.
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

// Fields whose keys are absent or unreadable keep the values they had before the call, which after
// construction are their defaults.
QCoro::Task<> SettingsStore::load() {
    const PreferenceFile& prefs = preferences();
    // Stored values are taken as they are: a hand-edited port 80 loads as 80.
    const QVariant directory = prefs.value(keyDownloadDirectory);
    // A stored directory is taken as it is, without trimming; only an absent key means no
    // directory.
    m_downloadDirectory = directory.isValid() ? std::optional(directory.toString()) : std::nullopt;
    m_extensionEnabled = readBool(prefs, keyExtensionEnabled, m_extensionEnabled);
    // Unlike the other fields, an absent or non-numeric port falls back to defaultExtensionPort
    // rather than to the field's current value.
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
    // Connections, stall timeout and active downloads are clamped to their own limits, so an
    // out-of-range hand edit loads at the nearest allowed value.
    m_downloadConnections = readBounded(prefs, keyDownloadConnections, m_downloadConnections,
                                        minDownloadConnections, maxDownloadConnections);
    m_autoRetry = readBool(prefs, keyAutoRetry, m_autoRetry);
    m_stallTimeoutSeconds = readBounded(prefs, keyStallTimeout, m_stallTimeoutSeconds,
                                        minStallTimeoutSeconds, maxStallTimeoutSeconds);
    m_maxActiveDownloads = readBounded(prefs, keyMaxActiveDownloads, m_maxActiveDownloads,
                                       minMaxActiveDownloads, maxMaxActiveDownloads);
    m_allowWebPageDownloads = readBool(prefs, keyAllowWebPageDownloads, m_allowWebPageDownloads);
    // Only a text value replaces the sort order; an absent key gives an invalid variant and keeps
    // the current order.
    const QVariant listSort = prefs.value(keyListSort);
    if (listSort.typeId() == QMetaType::QString)
        m_listSort = listSort.toString();
    m_deleteToTrash = readBool(prefs, keyDeleteToTrash, m_deleteToTrash);
    // Only the two known choices are taken; an absent key, an empty value or any other word leaves
    // the remembered choice as it was.
    if (const QString removal = readText(prefs, keyRememberedRemoval, QString());
        removal == QLatin1String("keep") || removal == QLatin1String("delete"))
        m_rememberedRemoval = removal;
    m_scheduleStartEnabled = readBool(prefs, keyScheduleStartEnabled, m_scheduleStartEnabled);
    m_scheduleStartMinute = readMinute(prefs, keyScheduleStartTime, m_scheduleStartMinute);
    m_schedulePauseEnabled = readBool(prefs, keySchedulePauseEnabled, m_schedulePauseEnabled);
    m_schedulePauseMinute = readMinute(prefs, keySchedulePauseTime, m_schedulePauseMinute);
    // Clamped to 0..everyDay.
    m_scheduleDays = readBounded(prefs, keyScheduleDays, m_scheduleDays, 0, everyDay);
    m_scheduleLimitEnabled = readBool(prefs, keyScheduleLimitEnabled, m_scheduleLimitEnabled);
    m_scheduleLimitFromMinute = readMinute(prefs, keyScheduleLimitFrom, m_scheduleLimitFromMinute);
    m_scheduleLimitToMinute = readMinute(prefs, keyScheduleLimitTo, m_scheduleLimitToMinute);
    m_scheduleLimitBytesPerSecond =
        std::max<qint64>(readInteger(prefs, keyScheduleLimit, m_scheduleLimitBytesPerSecond), 0);
    m_keepAwake = readBool(prefs, keyKeepAwake, m_keepAwake);
    // The current mode is the fallback, so an absent key keeps it. A stored " HTTP" is normalized
    // to "http" and accepted, while an unknown word keeps the current mode.
    if (const QString mode = readText(prefs, keyProxyMode, m_proxyMode).trimmed().toLower();
        isProxyMode(mode))
        m_proxyMode = mode;
    m_proxyHost = readText(prefs, keyProxyHost, m_proxyHost).trimmed();
    // Clamped to 1..65535, so a stored 0 loads as 1.
    m_proxyPort = readBounded(prefs, keyProxyPort, m_proxyPort, 1, 65535);
    m_proxyUser = readText(prefs, keyProxyUser, m_proxyUser);
    // A value written by hand or by a later version that KVT does not know keeps today's way:
    // a free name, never a file replaced or a download left out.
    const QString policy = readText(prefs, keyExistingFilePolicy, QString()).trimmed().toLower();
    m_existingFilePolicy = isExistingFilePolicy(policy) ? policy : QStringLiteral("rename");
    // Preferences carried over from an earlier version that could not be written yet.
    setSaveError(prefs.lastError());
    co_await nextTick();
}

// The guard is taken before the first suspension, so after resuming the coroutine can tell whether
// the store was destroyed. Key and value are taken by value so they live in the coroutine frame.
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
    // An absent directory and an all-whitespace one both clear the setting; " /tmp/x " is kept as
    // "/tmp/x".
    const QString trimmed = directory.value_or(QString()).trimmed();
    m_downloadDirectory = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
    // Always written and announced, so picking the same folder again still confirms it.
    // A named local, not a conditional: g++ 12 destroys a conditional's temporary inside a
    // co_await expression twice.
    std::optional<QVariant> value;
    // With no directory the value stays empty, which tells write() to remove the key.
    if (m_downloadDirectory)
        value = QVariant(*m_downloadDirectory);
    co_await writeThrough(keyDownloadDirectory, std::move(value));
}

// The member pointer lets this one body serve every bool field; an unchanged value returns without
// writing or emitting changed().
QCoro::Task<> SettingsStore::setFlag(bool SettingsStore::*field, QString key, bool enabled) {
    if (this->*field == enabled)
        co_return;
    this->*field = enabled;
    co_await writeThrough(std::move(key), QVariant(enabled));
}

QCoro::Task<> SettingsStore::setLimit(qint64 SettingsStore::*field, QString key, qint64 value) {
    // Negative limits are stored as 0; -1 becomes 0 and, if the field is already 0, nothing is
    // written.
    const qint64 limit = std::max<qint64>(value, 0);
    if (this->*field == limit)
        co_return;
    this->*field = limit;
    co_await writeThrough(std::move(key), QVariant(limit));
}

QCoro::Task<> SettingsStore::setBounded(int SettingsStore::*field, QString key, int value, int min,
                                        int max) {
    // The value is clamped before comparing, so a request that clamps to the stored value writes
    // nothing.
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

// Out-of-range requests are dropped, not clamped, so this setter refuses a port below 1024 that
// load() would still accept from the file.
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
    // An empty order is ignored; any other text is stored without checking it.
    if (order.isEmpty() || order == m_listSort)
        co_return;
    m_listSort = order;
    co_await writeThrough(keyListSort, QVariant(m_listSort));
}

// The comparison is made on the value as the caller normalized it, so callers trim or validate
// first.
QCoro::Task<> SettingsStore::setText(QString SettingsStore::*field, QString key, QString value) {
    if (this->*field == value)
        co_return;
    this->*field = value;
    co_await writeThrough(std::move(key), QVariant(value));
}

QCoro::Task<> SettingsStore::setMinute(int SettingsStore::*field, QString key, int minute) {
    // A minute of 1500 is clamped to 1439 and written as "23:59"; -5 becomes 0 and is written as
    // "00:00".
    const int bounded = std::clamp(minute, 0, minutesPerDay - 1);
    if (this->*field == bounded)
        co_return;
    this->*field = bounded;
    co_await writeThrough(std::move(key), QVariant(minuteText(bounded)));
}

QCoro::Task<> SettingsStore::setDeleteToTrash(bool enabled) {
    co_await setFlag(&SettingsStore::m_deleteToTrash, keyDeleteToTrash, enabled);
}

QCoro::Task<> SettingsStore::setRememberedRemoval(QString choice) {
    // Empty text is accepted and means forget the choice; any word other than "keep" or "delete"
    // is ignored.
    if (!choice.isEmpty() && choice != QLatin1String("keep") && choice != QLatin1String("delete"))
        co_return;
    if (choice == m_rememberedRemoval)
        co_return;
    m_rememberedRemoval = choice;
    std::optional<QVariant> value;
    // For an empty choice the value stays empty, and the key is removed from the file.
    if (!choice.isEmpty())
        value = QVariant(choice);
    co_await writeThrough(keyRememberedRemoval, std::move(value));
}

QCoro::Task<> SettingsStore::setScheduleStartEnabled(bool enabled) {
    co_await setFlag(&SettingsStore::m_scheduleStartEnabled, keyScheduleStartEnabled, enabled);
}

QCoro::Task<> SettingsStore::setScheduleStartMinute(int minute) {
    co_await setMinute(&SettingsStore::m_scheduleStartMinute, keyScheduleStartTime, minute);
}

QCoro::Task<> SettingsStore::setSchedulePauseEnabled(bool enabled) {
    co_await setFlag(&SettingsStore::m_schedulePauseEnabled, keySchedulePauseEnabled, enabled);
}

QCoro::Task<> SettingsStore::setSchedulePauseMinute(int minute) {
    co_await setMinute(&SettingsStore::m_schedulePauseMinute, keySchedulePauseTime, minute);
}

QCoro::Task<> SettingsStore::setScheduleDays(int days) {
    co_await setBounded(&SettingsStore::m_scheduleDays, keyScheduleDays, days, 0, everyDay);
}

QCoro::Task<> SettingsStore::setScheduleLimitEnabled(bool enabled) {
    co_await setFlag(&SettingsStore::m_scheduleLimitEnabled, keyScheduleLimitEnabled, enabled);
}

QCoro::Task<> SettingsStore::setScheduleLimitFromMinute(int minute) {
    co_await setMinute(&SettingsStore::m_scheduleLimitFromMinute, keyScheduleLimitFrom, minute);
}

QCoro::Task<> SettingsStore::setScheduleLimitToMinute(int minute) {
    co_await setMinute(&SettingsStore::m_scheduleLimitToMinute, keyScheduleLimitTo, minute);
}

QCoro::Task<> SettingsStore::setScheduleLimit(qint64 bytesPerSecond) {
    co_await setLimit(&SettingsStore::m_scheduleLimitBytesPerSecond, keyScheduleLimit,
                      bytesPerSecond);
}

QCoro::Task<> SettingsStore::setKeepAwake(bool enabled) {
    co_await setFlag(&SettingsStore::m_keepAwake, keyKeepAwake, enabled);
}

// The match is exact and lowercase: load() lowercases before checking, this check does not, so
// setProxyMode("HTTP") is ignored.
bool SettingsStore::isProxyMode(const QString& mode) {
    return mode == QLatin1String("system") || mode == QLatin1String("none") ||
           mode == QLatin1String("http") || mode == QLatin1String("socks5");
}

QCoro::Task<> SettingsStore::setProxyMode(QString mode) {
    if (!isProxyMode(mode))
        co_return;
    co_await setText(&SettingsStore::m_proxyMode, keyProxyMode, std::move(mode));
}

// The match is exact and lowercase, like isProxyMode; load() lowercases before calling it.
bool SettingsStore::isExistingFilePolicy(const QString& policy) {
    return policy == QLatin1String("rename") || policy == QLatin1String("ask") ||
           policy == QLatin1String("overwrite") || policy == QLatin1String("skip");
}

QCoro::Task<> SettingsStore::setExistingFilePolicy(QString policy) {
    if (!isExistingFilePolicy(policy))
        co_return;
    co_await setText(&SettingsStore::m_existingFilePolicy, keyExistingFilePolicy,
                     std::move(policy));
}

QCoro::Task<> SettingsStore::setProxyHost(QString host) {
    // The host is trimmed before setText compares it, so adding spaces around the same host writes
    // nothing.
    co_await setText(&SettingsStore::m_proxyHost, keyProxyHost, host.trimmed());
}

QCoro::Task<> SettingsStore::setProxyPort(int port) {
    // Clamped to 1..65535.
    co_await setBounded(&SettingsStore::m_proxyPort, keyProxyPort, port, 1, 65535);
}

QCoro::Task<> SettingsStore::setProxyUser(QString user) {
    co_await setText(&SettingsStore::m_proxyUser, keyProxyUser, std::move(user));
}

// The password is not written to the preference file by this code; changed() is emitted at once,
// with no write and no waiting.
void SettingsStore::setProxyPassword(const QString& password) {
    if (password == m_proxyPassword)
        return;
    m_proxyPassword = password;
    emit changed();
}

// Like the password, the note only changes the field and emits changed().
void SettingsStore::setProxyPasswordNote(const QString& note) {
    if (note == m_proxyPasswordNote)
        return;
    m_proxyPasswordNote = note;
    emit changed();
}

// For presets {0, 1000, 2000} and value 1500, the distances are 1500, 500 and 500, so the tie
// keeps index 1.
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
    // Every connection to changed() is dropped whatever its receiver, so a writeThrough still in
    // flight emits to nobody; saveErrorChanged stays connected.
    disconnect(this, &SettingsStore::changed, nullptr, nullptr);
}

} // namespace kvt
