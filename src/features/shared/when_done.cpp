/*
 * Decides what happens once downloads stop running, and keeps the computer awake while they run.
 * Each change of the manager or the settings rescans the downloads, records the pausable ones in
 * m_seenBusy and updates the keep-awake request. When the last of them stops and none of those
 * seen is paused, "quit" quits at once, while sleep and shut down count down first. At zero the
 * choice resets, the system is asked, and the result is reported through acted.
 */
#include "features/shared/when_done.h"

#include "core/downloads/download_item.h"

#include <utility>

namespace kvt {

WhenDone::WhenDone(DownloadManager* manager, SettingsStore* settings,
                   std::unique_ptr<PowerControl> power, std::function<void()> quit, Options options,
                   QObject* parent)
    : QObject(parent), m_manager(manager), m_settings(settings), m_power(std::move(power)),
      m_quit(std::move(quit)), m_options(options) {
    m_countdown.setInterval(m_options.tick);
    connect(&m_countdown, &QTimer::timeout, this, &WhenDone::finishCountdownStep);
    if (m_manager)
        connect(m_manager, &DownloadManager::changed, this, &WhenDone::onManagerChanged);
    // Settings changes rerun the scan too, so turning keep-awake on or off takes effect while
    // downloads run.
    if (m_settings)
        connect(m_settings, &SettingsStore::changed, this, &WhenDone::onManagerChanged);
}

WhenDone::~WhenDone() {
    // The inhibitor goes with its descriptor; on Windows the thread's state is reset.
    if (m_power && m_power->isKeptAwake())
        m_power->keepAwake(false);
}

QString WhenDone::labelOf(const QString& choice) const {
    for (const auto& [key, label] : whenDoneChoices()) {
        if (key == choice)
            return label;
    }
    return {};
}

void WhenDone::choose(const QString& choice) {
    // A key with no label among whenDoneChoices is not a choice and changes nothing.
    if (labelOf(choice).isEmpty())
        return;
    m_countdown.stop();
    m_secondsLeft = 0;
    m_choice = choice;
    emit changed();
}

void WhenDone::cancel() {
    choose(QStringLiteral("nothing"));
}

QString WhenDone::countdownText() const {
    if (m_secondsLeft <= 0)
        return {};
    const QString what =
        m_choice == QLatin1String("sleep") ? QStringLiteral("sleep") : QStringLiteral("shut down");
    return QStringLiteral("All downloads are done. The computer will %1 in %2 second%3.")
        .arg(what)
        .arg(m_secondsLeft)
        .arg(m_secondsLeft == 1 ? QString() : QStringLiteral("s"));
}

void WhenDone::onManagerChanged() {
    if (!m_manager || m_manager->isDisposed())
        return;
    bool busy = false;
    for (DownloadItem* item : m_manager->items()) {
        if (DownloadManager::isPausable(item)) {
            busy = true;
            m_seenBusy.insert(item);
        }
    }
    applyKeepAwake(busy);
    const bool wasBusy = std::exchange(m_busy, busy);
    // Only the step from busy to idle goes on; a scan that finds downloads still busy, or finds
    // none busy twice in a row, stops here.
    if (!wasBusy || busy)
        return;
    // All that ran has stopped running. Downloads the user paused are not done: they wait for
    // the user, and so does the computer.
    const QList<DownloadItem*> items = m_manager->items();
    bool pausedByUser = false;
    // A seen download that the manager no longer holds is not counted; one still held and paused
    // holds back the choice.
    for (DownloadItem* item : std::as_const(m_seenBusy)) {
        if (items.contains(item) && item->status() == Status::Paused)
            pausedByUser = true;
    }
    m_seenBusy.clear();
    if (pausedByUser || m_choice == QLatin1String("nothing"))
        return;
    if (m_choice == QLatin1String("quit")) {
        if (m_quit)
            m_quit();
        return;
    }
    // With the default options (60 seconds of notice, a 1000 ms tick), the countdown shows 60 and
    // reaches 0 after 60 ticks.
    m_secondsLeft = int(m_options.notice.count());
    m_countdown.start();
    emit changed();
}

void WhenDone::finishCountdownStep() {
    if (m_secondsLeft <= 0) {
        m_countdown.stop();
        return;
    }
    --m_secondsLeft;
    if (m_secondsLeft > 0) {
        emit changed();
        return;
    }
    m_countdown.stop();
    // The choice goes back to "nothing" before acting, so the next time downloads finish the
    // action is not repeated.
    const QString choice = std::exchange(m_choice, QStringLiteral("nothing"));
    emit changed();
    act(choice);
}

QCoro::Task<> WhenDone::act(QString choice) {
    if (!m_power)
        co_return;
    // The power request is awaited, and this object may be destroyed meanwhile; the guard keeps
    // acted from being emitted on it.
    QPointer<WhenDone> self(this);
    const bool ok = choice == QLatin1String("sleep") ? co_await m_power->suspend()
                                                     : co_await m_power->powerOff();
    if (self)
        emit self->acted(choice, ok);
}

QCoro::Task<> WhenDone::applyKeepAwake(bool busy) {
    const bool wanted = busy && m_settings && m_settings->keepAwake();
    // m_awakeAsked starts empty, so the first scan always asks; after that the system is asked
    // only when the wanted state changes.
    if (!m_power || m_awakeAsked == wanted)
        co_return;
    m_awakeAsked = wanted;
    QPointer<WhenDone> self(this);
    co_await m_power->keepAwake(wanted);
    if (self)
        emit self->changed();
}

} // namespace kvt
