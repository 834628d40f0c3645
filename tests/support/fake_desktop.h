#pragma once

// Desktop facilities that record what AppShell asked of them, for tests of the shell and of the
// application's wiring. All three write into one shared log, so that a test can assert the order
// of calls across facilities ("tray.destroy" before "window.destroy").

#include "core/system/app_shell_io.h"

#include <QFile>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

namespace kvt::test {

struct DesktopLog {
    QStringList calls;
    QList<WindowOptions> windowOptions;
    QString iconPath;
    QString toolTip;
    QList<TrayMenuEntry> menu;
    QString appName;
    QList<QPair<QString, QString>> notifications; // title, body
    // The actions offered with the last notification, and where the one chosen goes.
    QList<NotificationAction> notificationActions;
    Notifier::ActionHandler chooseNotificationAction;
    // Whether the fake notification service reads bodies as markup.
    bool notifierReadsMarkup = false;
    WindowListener* windowListener = nullptr;
    TrayListener* trayListener = nullptr;
    bool trayIconExists = false;

    // Operations (by log name, e.g. "tray.setToolTip") that answer false, or that throw.
    QSet<QString> refuse;
    QSet<QString> raise;

    // Runs at each call, after it is logged (to look at the rest of the system at that moment).
    std::function<void(const QString&)> onCall;

    bool answer(const QString& call) {
        calls << call;
        if (onCall)
            onCall(call);
        if (raise.contains(call))
            throw std::runtime_error("facility failed");
        return !refuse.contains(call);
    }
};

class FakeWindowManager : public WindowManager {
public:
    explicit FakeWindowManager(std::shared_ptr<DesktopLog> log) : m_log(std::move(log)) {}

    bool initialize() override { return m_log->answer(QStringLiteral("window.initialize")); }
    QCoro::Task<bool> waitUntilReadyToShow(WindowOptions options) override {
        m_log->windowOptions << options;
        co_return m_log->answer(QStringLiteral("window.ready"));
    }
    bool show() override { return m_log->answer(QStringLiteral("window.show")); }
    bool focus() override { return m_log->answer(QStringLiteral("window.focus")); }
    bool hide() override { return m_log->answer(QStringLiteral("window.hide")); }
    bool setPreventClose(bool prevent) override {
        return m_log->answer(QStringLiteral("window.preventClose(%1)").arg(prevent));
    }
    void setListener(WindowListener* listener) override { m_log->windowListener = listener; }
    bool destroy() override { return m_log->answer(QStringLiteral("window.destroy")); }

private:
    std::shared_ptr<DesktopLog> m_log;
};

class FakeTrayIcon : public TrayIcon {
public:
    FakeTrayIcon(std::shared_ptr<DesktopLog> log, bool supported)
        : m_log(std::move(log)), m_supported(supported) {}

    bool isSupported() override {
        m_log->answer(QStringLiteral("tray.isSupported"));
        return m_supported;
    }
    bool setIcon(const QString& iconPath) override {
        m_log->iconPath = iconPath;
        m_log->trayIconExists = QFile::exists(iconPath);
        return m_log->answer(QStringLiteral("tray.setIcon"));
    }
    bool setToolTip(const QString& toolTip) override {
        m_log->toolTip = toolTip;
        return m_log->answer(QStringLiteral("tray.setToolTip"));
    }
    bool setContextMenu(const QList<TrayMenuEntry>& entries) override {
        m_log->menu = entries;
        return m_log->answer(QStringLiteral("tray.setContextMenu"));
    }
    void setListener(TrayListener* listener) override { m_log->trayListener = listener; }
    bool popUpContextMenu() override { return m_log->answer(QStringLiteral("tray.popUp")); }
    bool destroy() override { return m_log->answer(QStringLiteral("tray.destroy")); }

private:
    std::shared_ptr<DesktopLog> m_log;
    bool m_supported;
};

class FakeNotifier : public Notifier {
public:
    explicit FakeNotifier(std::shared_ptr<DesktopLog> log) : m_log(std::move(log)) {}

    bool setup(const QString& appName) override {
        m_log->appName = appName;
        return m_log->answer(QStringLiteral("notifier.setup"));
    }
    bool show(const QString& title, const QString& body, const QList<NotificationAction>& actions,
              ActionHandler onAction) override {
        m_log->notifications << qMakePair(title, body);
        m_log->notificationActions = actions;
        m_log->chooseNotificationAction = std::move(onAction);
        return m_log->answer(QStringLiteral("notifier.show"));
    }
    bool readsMarkup() const override { return m_log->notifierReadsMarkup; }

private:
    std::shared_ptr<DesktopLog> m_log;
};

inline DesktopFacilities fakeFacilities(const std::shared_ptr<DesktopLog>& log,
                                        bool traySupported = true) {
    DesktopFacilities facilities;
    facilities.window = std::make_unique<FakeWindowManager>(log);
    facilities.tray = std::make_unique<FakeTrayIcon>(log, traySupported);
    facilities.notifier = std::make_unique<FakeNotifier>(log);
    return facilities;
}

} // namespace kvt::test
