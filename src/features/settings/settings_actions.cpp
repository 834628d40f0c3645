/*
 * Connects the settings screen to the store, the download manager, the bridge and the folder
 * picker, each held as a QPointer that may be set in any order or left null. Plain controls pass
 * straight to the store once JavaScript numbers are rounded to whole bytes, and the limit and
 * usage properties are re-read on store and manager changes. The port and folder actions start
 * coroutines that are not awaited and hold their own QPointers, so they finish the store write
 * even after the screen is gone and report through notice only while it still exists.
 */
#include "features/settings/settings_actions.h"

#include "features/settings/settings_texts.h"

#include <QCoroSignal>
#include <QtMath>

#include <chrono>

#include <exception>

namespace kvt {

namespace {

// The picker's accept button reads this label.
const QString acceptLabel = QStringLiteral("Use this folder");

// QML sees these lists as JavaScript numbers, so the whole-byte presets are handed over as reals.
QList<qreal> asReals(const QList<qint64>& values) {
    QList<qreal> reals;
    reals.reserve(values.size());
    for (qint64 value : values)
        reals.append(qreal(value));
    return reals;
}

// Numbers reach the screen as JavaScript numbers; presets and limits are whole bytes.
qint64 wholeBytes(double value) {
    // NaN, infinities, zero and negatives all become 0, the value the presets use for no cap;
    // 1536.5 rounds to 1537.
    if (!qIsFinite(value) || value <= 0)
        return 0;
    return qRound64(value);
}

// How long the notice waits for the bridge to answer a new port before it tells only that the
// port was stored.
constexpr std::chrono::seconds bridgeAnswerTimeout{10};

// The bridge has answered the port: it listens on it, or failed to.
bool bridgeSettled(const ExtensionServer& server, int port) {
    // A matching port alone is not enough: the bridge must also be listening or carry an error
    // text.
    return server.port() == port && (server.isRunning() || !server.lastErrorText().isEmpty());
}

// The store write finishes even when the screen has gone; the notice needs the screen. The
// notice tells what the bridge made of the port: it only claims the port listens once it does.
QCoro::Task<> storePort(QPointer<SettingsStore> store, QPointer<SettingsActions> screen,
                        QPointer<ExtensionServer> server, int port) {
    // The store ignores the port it holds, and the bridge then keeps its answer to it.
    const bool samePort = store->extensionPort() == port;
    // samePort is read before this write, since afterwards the store holds the new port either
    // way.
    co_await store->setExtensionPort(port);
    if (!screen)
        co_return;
    // Without a bridge to watch, the notice can only say the port was stored.
    if (!server) {
        emit screen->notice(settings::portStoredNotice(port));
        co_return;
    }
    // The store is checked again because it may have gone during the write; an off bridge will not
    // answer, so the notice says when it will listen.
    if (!store || !store->extensionEnabled()) {
        emit screen->notice(settings::portWhileOffNotice(port));
        co_return;
    }
    // An earlier failure may still be shown for a moment, so only a listening bridge counts
    // before it has announced its answer to this port.
    // The same port moves nothing: the bridge's present state is its answer, if any.
    bool answered =
        samePort ? bridgeSettled(*server, port) : server->isRunning() && server->port() == port;
    // Each bridge change is checked against the port, and a change that is not yet the answer
    // waits again. The loop ends on an answer, on bridgeAnswerTimeout passing without any change
    // (announced is then empty), or when the bridge or screen has gone.
    while (!answered && !samePort) {
        const auto announced =
            co_await qCoro(server.data(), &ExtensionServer::changed, bridgeAnswerTimeout);
        if (!server || !screen || !announced)
            break;
        answered = bridgeSettled(*server, port);
    }
    if (!screen)
        co_return;
    // For port 8080: a bridge announcing it runs on 8080 gives portNotice, an error on 8080 gives
    // portFailedNotice with that error, and no answer in time gives portStoredNotice.
    if (!server || !answered)
        emit screen->notice(settings::portStoredNotice(port));
    else if (server->isRunning())
        emit screen->notice(settings::portNotice(port));
    else
        emit screen->notice(settings::portFailedNotice(server->lastErrorText()));
}

QCoro::Task<> pickFolder(QPointer<SettingsStore> store, QPointer<FolderPicker> picker,
                         QPointer<SettingsActions> screen) {
    QString failure;
    try {
        // An exception thrown anywhere in this try, the store write included, ends as a failure
        // notice carrying its what() text.
        const FolderChoice choice = co_await picker->pick(acceptLabel);
        // Cancelling is silent: no notice and no change.
        if (choice.outcome == FolderChoice::Outcome::cancelled)
            co_return;
        if (choice.outcome == FolderChoice::Outcome::chosen) {
            if (!store)
                co_return;
            const std::optional<QString> folder = choice.text;
            co_await store->setDownloadDirectory(folder);
            if (screen)
                emit screen->notice(settings::folderNotice(choice.text));
            co_return;
        }
        // Any other outcome carries its reason in text.
        failure = choice.text;
    } catch (const std::exception& error) {
        failure = QString::fromLocal8Bit(error.what());
    }
    if (screen)
        emit screen->notice(settings::folderFailureNotice(failure));
}

} // namespace

SettingsActions::SettingsActions(QObject* parent) : QObject(parent) {}

void SettingsActions::setSettings(SettingsStore* settings) {
    if (m_settings == settings)
        return;
    // Cut before reassigning so a replaced store no longer drives limitsChanged.
    disconnect(m_settingsConnection);
    m_settings = settings;
    if (settings)
        m_settingsConnection =
            connect(settings, &SettingsStore::changed, this, &SettingsActions::limitsChanged);
    emit wiringChanged();
    // The four limit getters read the store, so they change with it, falling back to 0 when it
    // becomes null.
    emit limitsChanged();
}

void SettingsActions::setManager(DownloadManager* manager) {
    if (m_manager == manager)
        return;
    disconnect(m_managerConnection);
    m_manager = manager;
    if (manager)
        m_managerConnection =
            connect(manager, &DownloadManager::changed, this, &SettingsActions::followUsage);
    emit wiringChanged();
    // Called at once so usedBytes matches the new manager, or 0 without one, before its first
    // change.
    followUsage();
}

// The manager announces every received chunk; the screen hears only of a new figure.
void SettingsActions::followUsage() {
    const qint64 used = m_manager ? m_manager->usedBytes() : 0;
    // Emits only on a new figure, so changes that leave the count as it was cost the screen
    // nothing.
    if (used == m_usedBytes)
        return;
    m_usedBytes = used;
    emit usedBytesChanged();
}

double SettingsActions::downloadLimit() const {
    return m_settings ? double(m_settings->downloadLimitBytesPerSecond()) : 0;
}

double SettingsActions::uploadLimit() const {
    return m_settings ? double(m_settings->uploadLimitBytesPerSecond()) : 0;
}

double SettingsActions::maxUsage() const {
    return m_settings ? double(m_settings->maxUsageBytes()) : 0;
}

double SettingsActions::scheduleLimit() const {
    return m_settings ? double(m_settings->scheduleLimitBytesPerSecond()) : 0;
}

void SettingsActions::setServer(ExtensionServer* server) {
    if (m_server == server)
        return;
    // No connection is needed: the bridge is read only when applyPort hands it to storePort.
    m_server = server;
    emit wiringChanged();
}

void SettingsActions::setFolderPicker(FolderPicker* picker) {
    if (m_folderPicker == picker)
        return;
    m_folderPicker = picker;
    emit wiringChanged();
}

QList<qreal> SettingsActions::speedPresets() {
    return asReals(settings::speedPresets());
}

QList<qreal> SettingsActions::usagePresets() {
    return asReals(settings::usagePresets());
}

QStringList SettingsActions::speedPresetTexts() {
    QStringList texts;
    for (qint64 preset : settings::speedPresets())
        texts.append(settings::speedLimitText(preset));
    return texts;
}

QList<qreal> SettingsActions::cappingSpeedPresets() {
    QList<qreal> presets = speedPresets();
    presets.removeIf([](qreal preset) { return preset <= 0; });
    return presets;
}

QStringList SettingsActions::cappingSpeedPresetTexts() {
    QStringList texts;
    // Uses the same filter as cappingSpeedPresets over the same list, so index i names the same
    // preset in both.
    for (qint64 preset : settings::speedPresets()) {
        if (preset > 0)
            texts.append(settings::speedLimitText(preset));
    }
    return texts;
}

QStringList SettingsActions::usagePresetTexts() {
    QStringList texts;
    for (qint64 preset : settings::usagePresets())
        texts.append(settings::usageLimitText(preset));
    return texts;
}

void SettingsActions::applyPort(const QString& text) {
    const std::optional<int> port = settings::parsePort(text);
    if (!port) {
        setPortError(settings::portRangeError());
        return;
    }
    // A valid entry takes away a shown error before the write begins.
    setPortError({});
    // The coroutine runs on after this returns and reports through notice; without a store a valid
    // port only clears the error.
    if (m_settings)
        storePort(m_settings, this, m_server, *port);
}

void SettingsActions::clearPortError() {
    setPortError({});
}

void SettingsActions::chooseFolder() {
    // Without a picker the failure is reported at once and pickFolder is not started.
    if (!m_folderPicker) {
        emit notice(
            settings::folderFailureNotice(QStringLiteral("No folder picker is available.")));
        return;
    }
    pickFolder(m_settings, m_folderPicker, this);
}

void SettingsActions::useDefaultFolder() {
    // The empty optional, unlike a path, is what asks for the default folder.
    if (m_settings)
        m_settings->setDownloadDirectory(std::nullopt);
}

void SettingsActions::setDownloadLimit(double bytesPerSecond) {
    if (m_settings)
        m_settings->setDownloadLimit(wholeBytes(bytesPerSecond));
}

void SettingsActions::setUploadLimit(double bytesPerSecond) {
    if (m_settings)
        m_settings->setUploadLimit(wholeBytes(bytesPerSecond));
}

void SettingsActions::setMaxUsage(double bytes) {
    if (m_settings)
        m_settings->setMaxUsage(wholeBytes(bytes));
}

void SettingsActions::setStartupEnabled(bool enabled) {
    if (m_settings)
        m_settings->setStartupEnabled(enabled);
}

void SettingsActions::setBackgroundEnabled(bool enabled) {
    if (m_settings)
        m_settings->setBackgroundEnabled(enabled);
}

void SettingsActions::setNotificationsEnabled(bool enabled) {
    if (m_settings)
        m_settings->setNotificationsEnabled(enabled);
}

void SettingsActions::setExtensionEnabled(bool enabled) {
    if (m_settings)
        m_settings->setExtensionEnabled(enabled);
}

void SettingsActions::setAllowWebPageDownloads(bool allowed) {
    if (m_settings)
        m_settings->setAllowWebPageDownloads(allowed);
}

void SettingsActions::setExistingFilePolicy(const QString& policy) {
    // The text goes through unchanged; which policies count is left to the store.
    if (m_settings)
        m_settings->setExistingFilePolicy(policy);
}

void SettingsActions::setAutoRetry(bool enabled) {
    if (m_settings)
        m_settings->setAutoRetry(enabled);
}

void SettingsActions::setDownloadConnections(int connections) {
    if (m_settings)
        m_settings->setDownloadConnections(connections);
}

void SettingsActions::setMaxActiveDownloads(int downloads) {
    if (m_settings)
        m_settings->setMaxActiveDownloads(downloads);
}

void SettingsActions::setStallTimeoutSeconds(int seconds) {
    if (m_settings)
        m_settings->setStallTimeoutSeconds(seconds);
}

int SettingsActions::presetIndex(const QList<qreal>& presets, double value) const {
    QList<qint64> whole;
    whole.reserve(presets.size());
    for (qreal preset : presets)
        whole.append(wholeBytes(preset));
    // Presets and value are both rounded by wholeBytes, so a value off by a fraction still
    // compares as its preset's whole bytes in SettingsStore::closestPresetIndex.
    return SettingsStore::closestPresetIndex(whole, wholeBytes(value));
}

QString SettingsActions::usageText(double used, double limit) const {
    // wholeBytes maps the JavaScript numbers first, so a negative or NaN limit counts as no limit.
    return settings::usageText(wholeBytes(used), wholeBytes(limit));
}

QString SettingsActions::usagePercentText(double used, double limit) const {
    return settings::usagePercentText(wholeBytes(used), wholeBytes(limit));
}

double SettingsActions::usageFraction(double used, double limit) const {
    return settings::usageFraction(wholeBytes(used), wholeBytes(limit));
}

bool SettingsActions::usageLimitReached(double used, double limit) const {
    return settings::isUsageLimitReached(wholeBytes(used), wholeBytes(limit));
}

QString SettingsActions::bridgeStatusText(bool running, int port, const QString& lastError) const {
    return settings::bridgeStatusText(running, port, lastError);
}

void SettingsActions::setPortError(const QString& text) {
    // Emits only on a real change, so clearing an already clear error stays quiet.
    if (m_portError == text)
        return;
    m_portError = text;
    emit portErrorChanged();
}

} // namespace kvt
