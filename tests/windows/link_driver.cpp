// Links the Win32 host helpers and the resources into a graphical executable, so that a missing
// system library or a broken resource object fails the check, not the first Windows build.
#include "win_host.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    kvt::win::attachConsole();
    const kvt::win::ComApartment com;
    const std::vector<std::string> arguments = kvt::win::commandLineArguments();
    const bool themed = kvt::win::applyTitleBarTheme(GetDesktopWindow());
    const bool change = kvt::win::isThemeChangeMessage(WM_SETTINGCHANGE, 0, 0);
    HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101));
    // The name Qt looks the window icon up by.
    HICON qtIcon = LoadIconW(GetModuleHandleW(nullptr), L"IDI_ICON1");
    const bool samePeer = kvt::win::pipePeerIsCurrentUser(INVALID_HANDLE_VALUE);
    return static_cast<int>(arguments.size()) + themed + change + (icon != nullptr) +
           (qtIcon != nullptr) + samePeer + static_cast<int>(kvt::win::currentSessionId()) +
           com.isInitialized();
}
