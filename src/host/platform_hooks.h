#pragma once

#include <QStringList>

#include <memory>

class QWindow;

namespace kvt::host {

// What the process needs of its platform before QApplication exists and until it is gone. On
// Windows: a console for diagnostics when one is around, and COM for the main thread. Elsewhere
// nothing.
class PlatformProcess {
public:
    PlatformProcess();
    ~PlatformProcess();
    PlatformProcess(const PlatformProcess&) = delete;
    PlatformProcess& operator=(const PlatformProcess&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The command-line arguments for the application, without the program itself. On Windows they
// are split from the UTF-16 command line, so every argument survives whatever the code page.
QStringList commandLineArguments();

// Native dressing of the main window for as long as the object lives. On Windows: the title bar
// follows the user's light or dark app theme, also when it is switched while KVT runs. Elsewhere
// the window manager draws the frame and nothing is done.
class PlatformWindow {
public:
    explicit PlatformWindow(QWindow& window);
    ~PlatformWindow();
    PlatformWindow(const PlatformWindow&) = delete;
    PlatformWindow& operator=(const PlatformWindow&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace kvt::host
