#pragma once

#include "core/downloads/download_manager.h"
#include "core/settings/settings_store.h"
#include "core/system/power_control.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

namespace kvt {

struct WhenDoneOptions {
    // How long the notice counts down before the computer sleeps or shuts down.
    std::chrono::seconds notice{60};
    // One step of the countdown.
    std::chrono::milliseconds tick{1000};
};

// What happens once every download that ran is done, chosen until KVT quits (never saved): do
// nothing, quit KVT, sleep or shut down. Sleep and shut down first count down a notice the user
// may cancel. While downloads run (and the setting allows it) the computer is kept awake.
class WhenDone : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates it.")
    // "nothing", "quit", "sleep" or "shutdown".
    Q_PROPERTY(QString choice READ choice WRITE choose NOTIFY changed)
    // Seconds left before the computer sleeps or shuts down; 0 while nothing counts down.
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY changed)
    Q_PROPERTY(QString countdownText READ countdownText NOTIFY changed)
    Q_PROPERTY(bool keptAwake READ keptAwake NOTIFY changed)

public:
    using Options = WhenDoneOptions;
    // power: the seam to the system (logind, Win32); quit ends the application.
    WhenDone(DownloadManager* manager, SettingsStore* settings, std::unique_ptr<PowerControl> power,
             std::function<void()> quit, Options options = {}, QObject* parent = nullptr);
    ~WhenDone() override;

    const QString& choice() const { return m_choice; }
    // An unknown choice is ignored. Choosing again cancels a countdown under way.
    void choose(const QString& choice);
    int secondsLeft() const { return m_secondsLeft; }
    QString countdownText() const;
    bool keptAwake() const { return m_power && m_power->isKeptAwake(); }
    // Stops the countdown; the choice goes back to "nothing".
    Q_INVOKABLE void cancel();
    // The labels of the choices, by key, for menus.
    Q_INVOKABLE QString labelOf(const QString& choice) const;

signals:
    void changed();
    // The countdown finished and the system was asked (ok: whether it agreed).
    void acted(const QString& choice, bool ok);

private:
    void onManagerChanged();
    void finishCountdownStep();
    QCoro::Task<> act(QString choice);
    QCoro::Task<> applyKeepAwake(bool busy);

    QPointer<DownloadManager> m_manager;
    QPointer<SettingsStore> m_settings;
    std::unique_ptr<PowerControl> m_power;
    std::function<void()> m_quit;
    Options m_options;
    QString m_choice = QStringLiteral("nothing");
    // Downloads seen running since the last time all were done.
    QSet<DownloadItem*> m_seenBusy;
    bool m_busy = false;
    int m_secondsLeft = 0;
    QTimer m_countdown;
    std::optional<bool> m_awakeAsked;
};

} // namespace kvt
