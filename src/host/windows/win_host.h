#pragma once

// Win32 pieces of the host process. Plain Win32 on purpose: no Qt header, so these files can be
// checked with a cross compiler on any machine, and the Qt side calls them under Q_OS_WIN only.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <vector>

namespace kvt::win {

// A graphical program has no console of its own. Attach to the console of the process that
// started us (a terminal), or open a fresh one when there is none and a debugger watches, so
// diagnostics printed to stdout and stderr are seen.
void attachConsole();

// Initialises COM for the calling thread as a single-threaded apartment for the life of the object
// and releases it afterwards. The shell dialogs and notifications used by the application need it.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    bool isInitialized() const { return initialized_; }

private:
    bool initialized_ = false;
};

// The longest argument taken from the command line, in UTF-16 units (the length limit of a
// Windows command line).
inline constexpr int kMaxArgumentUnits = 32767;

// Converts UTF-16 text (at most kMaxArgumentUnits units are read) to UTF-8. Text that cannot be
// converted, such as an unpaired surrogate, gives an empty string.
std::string utf8FromWide(const wchar_t* text);

// The process's command-line arguments split by the Windows rules, without the program itself,
// each converted to UTF-8.
std::vector<std::string> commandLineArguments();

// Reads the user's app theme (AppsUseLightTheme) and gives the window's title bar the matching
// light or dark look. Returns false and changes nothing when the value cannot be read or the
// window manager refuses the attribute.
bool applyTitleBarTheme(HWND window);

// True for the messages after which the title-bar theme may have changed: the colourisation
// change and the "ImmersiveColorSet" setting change broadcast when the user switches themes.
bool isThemeChangeMessage(UINT message, WPARAM wParam, LPARAM lParam);

// The Terminal Services session of this process (0 when it cannot be told).
DWORD currentSessionId();

// Whether the process at the other end of a connected named pipe (either end) runs as the same
// user as this process. False whenever it cannot be established.
bool pipePeerIsCurrentUser(HANDLE pipe);

// Points HKEY_CURRENT_USER\<key> (a browser's NativeMessagingHosts\<name> key) at the host's
// manifest file, as its default value. False when the key cannot be written.
bool registerNativeMessagingHost(const wchar_t* key, const wchar_t* manifestPath);

} // namespace kvt::win
