// The window manager and the tray icon over Qt; both work the same on every desktop platform.
// The notifier differs per platform (app_shell_facilities_linux.cpp, _win.cpp).

#include "core/system/app_shell_facilities.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>

namespace kvt {

// Worked example: a work area of 0,0 1000x800, frame margins 5,30,5,5, a size of 1200x600 and a
// minimum of 400x300. These give room 990x765, content 990x600 and outer 1000x635. The left edge
// is 0 and the top is (800-635)/2 = 82, so the geometry is 990x600 at 5,112.
WindowPlacement placeWindow(QSize size, QSize minimumSize, const QRect& workArea,
                            const QMargins& frame) {
    // The room for the content once the frame is drawn around it.
    const QSize room = workArea.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    WindowPlacement placement;
    // The minimum is capped to the room as well, so content can always lie between the minimum and
    // the room.
    placement.minimumSize = minimumSize.boundedTo(room);
    const QSize content = size.boundedTo(room).expandedTo(placement.minimumSize);
    const QSize outer = content.grownBy(frame);
    // Centred; a frame larger than the work area keeps its top left corner (the title bar) in it.
    const int left = workArea.left() + std::max(0, (workArea.width() - outer.width()) / 2);
    const int top = workArea.top() + std::max(0, (workArea.height() - outer.height()) / 2);
    placement.geometry = QRect(QPoint(left + frame.left(), top + frame.top()), content);
    return placement;
}

QuickWindowManager::QuickWindowManager(QQuickWindow& window, WorkArea workArea)
    : m_window(&window), m_workArea(std::move(workArea)) {}

QuickWindowManager::~QuickWindowManager() {
    if (m_window)
        m_window->removeEventFilter(this);
}

bool QuickWindowManager::initialize() {
    if (!m_window)
        return false;
    // The flag makes repeated calls harmless: without it, each call would add another filter and
    // another minimize connection.
    if (!m_initialized) {
        m_initialized = true;
        m_window->installEventFilter(this);
        connect(m_window, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
            if (state == Qt::WindowMinimized && m_listener)
                m_listener->onWindowMinimize();
        });
    }
    return true;
}

QCoro::Task<bool> QuickWindowManager::waitUntilReadyToShow(WindowOptions options) {
    if (!m_window)
        co_return false;
    m_window->setWindowStates(Qt::WindowNoState);
    m_window->setTitle(options.title);
    m_options = options;
    place();
    // Asks eventFilter to re-check the frame once the window is first exposed, since the margins
    // used here may not match the final decorations.
    m_placeOnFirstExpose = true;
    // The window has its content before the event loop first draws it, so it can be shown now.
    co_return true;
}

void QuickWindowManager::place() {
    QRect area;
    // An injected work area wins. Otherwise the screen under the cursor is used, then the primary
    // screen, and the window is moved to that screen so the geometry belongs to it.
    if (m_workArea) {
        area = m_workArea();
    } else {
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            m_window->setScreen(screen);
            area = screen->availableGeometry();
        }
    }
    // Remembered so that eventFilter can compare it with the frame at first exposure and place the
    // window again if the two differ.
    m_placedFrame = m_window->frameMargins();
    // With no screen or an empty area, the requested sizes are applied unclamped.
    if (area.isEmpty()) {
        m_window->setMinimumSize(m_options.minimumSize);
        m_window->resize(m_options.size);
        return;
    }
    const WindowPlacement placement =
        placeWindow(m_options.size, m_options.minimumSize, area, m_placedFrame);
    m_window->setMinimumSize(placement.minimumSize);
    // When not centered, only the size is applied and the position is left to the window system.
    if (m_options.centered)
        m_window->setGeometry(placement.geometry);
    else
        m_window->resize(placement.geometry.size());
}

bool QuickWindowManager::show() {
    if (!m_window)
        return false;
    // showNormal() restores a minimized window; show() alone would leave it minimized.
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->showNormal();
    else
        m_window->show();
    return true;
}

bool QuickWindowManager::focus() {
    if (!m_window)
        return false;
    m_window->raise();
    m_window->requestActivate();
    return true;
}

bool QuickWindowManager::hide() {
    if (!m_window)
        return false;
    m_window->hide();
    return true;
}

bool QuickWindowManager::setPreventClose(bool prevent) {
    // The flag is stored even without a window; the result only reports whether one exists.
    m_preventClose = prevent;
    return m_window != nullptr;
}

void QuickWindowManager::setListener(WindowListener* listener) {
    m_listener = listener;
}

bool QuickWindowManager::destroy() {
    if (!m_window)
        return false;
    // Set before close() so that eventFilter lets this close through even while closing is
    // prevented.
    m_destroying = true;
    m_window->close();
    // The host's event loop ends with its last window; quitting here as well keeps that true when
    // something else (a tray menu) still counts as open.
    QCoreApplication::quit();
    return true;
}

bool QuickWindowManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Expose && m_placeOnFirstExpose &&
        m_window->isExposed()) {
        // Cleared first so that only the first exposure can trigger a second placement.
        m_placeOnFirstExpose = false;
        if (m_window->frameMargins() != m_placedFrame)
            place();
    }
    if (watched == m_window && event->type() == QEvent::Close && m_preventClose && !m_destroying) {
        // An ignored close event leaves the window open; the listener decides what happens.
        event->ignore();
        if (m_listener)
            m_listener->onWindowClose();
        // Returning true consumes the close event, so it never reaches the window.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

SystemTrayIcon::SystemTrayIcon() = default;

// The icon and the menu are owned here as raw pointers; destroy() nulls them, so deleting them
// again is a no-op.
SystemTrayIcon::~SystemTrayIcon() {
    delete m_icon;
    delete m_menu;
}

bool SystemTrayIcon::isSupported() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// The icon is created on the first setIcon, setToolTip or setContextMenu and shown at once.
QSystemTrayIcon* SystemTrayIcon::ensureIcon() {
    if (!m_icon) {
        m_icon = new QSystemTrayIcon();
        connect(m_icon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (!m_listener)
                        return;
                    // Only a primary click and a context request are forwarded; other activation
                    // reasons such as a double click are dropped.
                    if (reason == QSystemTrayIcon::Trigger)
                        m_listener->onTrayIconMouseDown();
                    else if (reason == QSystemTrayIcon::Context)
                        m_listener->onTrayIconRightMouseDown();
                });
        m_icon->show();
    }
    return m_icon;
}

bool SystemTrayIcon::setIcon(const QString& iconPath) {
    const QIcon icon(iconPath);
    if (icon.isNull())
        return false;
    ensureIcon()->setIcon(icon);
    return true;
}

bool SystemTrayIcon::setToolTip(const QString& toolTip) {
    ensureIcon()->setToolTip(toolTip);
    return true;
}

bool SystemTrayIcon::setContextMenu(const QList<TrayMenuEntry>& entries) {
    // A fresh menu is built on each call. Entries naming the same submenu are grouped under one
    // submenu, created where that name first appears.
    auto* menu = new QMenu();
    QHash<QString, QMenu*> submenus;
    for (const TrayMenuEntry& entry : entries) {
        if (entry.isSeparator) {
            menu->addSeparator()->setEnabled(entry.enabled);
            continue;
        }
        QMenu* into = menu;
        if (!entry.submenu.isEmpty()) {
            into = submenus.value(entry.submenu);
            if (!into) {
                into = menu->addMenu(entry.submenu);
                submenus.insert(entry.submenu, into);
            }
        }
        QAction* action = into->addAction(entry.label);
        action->setEnabled(entry.enabled);
        action->setCheckable(entry.checkable);
        action->setChecked(entry.checked);
        // The entry is captured by value, so the listener receives it as it was when the menu was
        // built.
        connect(action, &QAction::triggered, this, [this, entry] {
            if (m_listener)
                m_listener->onTrayMenuItemClick(entry);
        });
    }
    // The new menu is installed before the old one is deleted, so the icon never holds a deleted
    // menu.
    ensureIcon()->setContextMenu(menu);
    delete m_menu;
    m_menu = menu;
    return true;
}

void SystemTrayIcon::setListener(TrayListener* listener) {
    m_listener = listener;
}

bool SystemTrayIcon::popUpContextMenu() {
    if (!m_menu)
        return false;
    // Most platforms open a tray icon's context menu by themselves on a right click; opening it
    // after them, only when they did not, avoids a second menu.
    QPointer<QMenu> menu(m_menu);
    // The zero-delay timer runs after the current event, when a menu the platform opened is
    // already visible. The QPointer skips the popup if the menu was deleted in between.
    QTimer::singleShot(0, this, [menu] {
        if (menu && !menu->isVisible())
            menu->popup(QCursor::pos());
    });
    return true;
}

bool SystemTrayIcon::destroy() {
    // The listener is cleared first, so no callback reaches it during teardown.
    m_listener = nullptr;
    if (m_icon) {
        m_icon->hide();
        delete m_icon;
        m_icon = nullptr;
    }
    delete m_menu;
    m_menu = nullptr;
    return true;
}

DesktopFacilities platformFacilities(QQuickWindow& window) {
    DesktopFacilities facilities;
    facilities.window = std::make_unique<QuickWindowManager>(window);
    auto tray = std::make_unique<SystemTrayIcon>();
    // The notifier takes a reference to the tray before the pointer moves; moving a unique_ptr
    // leaves the object where it is, so the reference stays valid.
    facilities.notifier = platformNotifier(*tray);
    facilities.tray = std::move(tray);
    return facilities;
}

} // namespace kvt
