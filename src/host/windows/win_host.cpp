#include "win_host.h"

#include <dwmapi.h>
#include <io.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <iostream>

namespace kvt::win {

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
constexpr DWORD kDwmUseImmersiveDarkMode = 20;

constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kAppsUseLightTheme[] = L"AppsUseLightTheme";

// True when the C stream has a working OS handle behind it (for example, because the parent
// redirected it into a pipe or file); such a stream must be kept, not pointed at the console.
bool hasWorkingHandle(FILE* stream) {
    const int descriptor = _fileno(stream);
    if (descriptor < 0)
        return false;
    const intptr_t handle = _get_osfhandle(descriptor);
    return handle != -1 && handle != -2;
}

void connectToConsole(FILE* stream) {
    if (hasWorkingHandle(stream))
        return;
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) == 0)
        std::setvbuf(stream, nullptr, _IONBF, 0);
}

} // namespace

void attachConsole() {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
        // Started from the shell or a launcher: a console would only flash up. Under a debugger
        // a console is what the developer wants to see.
        if (!IsDebuggerPresent() || !AllocConsole())
            return;
    }
    connectToConsole(stdout);
    connectToConsole(stderr);
    // Keep the C++ stream objects writing through the reopened C streams.
    std::ios::sync_with_stdio(true);
    std::cout.clear();
    std::cerr.clear();
}

ComApartment::ComApartment() {
    // S_FALSE (already initialised on this thread) counts as success and must be balanced too.
    initialized_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

ComApartment::~ComApartment() {
    if (initialized_)
        CoUninitialize();
}

std::string utf8FromWide(const wchar_t* text) {
    if (text == nullptr)
        return {};
    const int units = static_cast<int>(wcsnlen(text, kMaxArgumentUnits));
    if (units == 0)
        return {};
    // WC_ERR_INVALID_CHARS makes a broken surrogate a failure instead of a silent U+FFFD.
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, nullptr, 0,
                                          nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string utf8(static_cast<size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, utf8.data(), bytes, nullptr,
                            nullptr) != bytes)
        return {};
    return utf8;
}

std::vector<std::string> commandLineArguments() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr)
        return {};
    std::vector<std::string> result;
    // The first entry is the program itself.
    for (int i = 1; i < count; ++i)
        result.push_back(utf8FromWide(arguments[i]));
    LocalFree(arguments);
    return result;
}

bool applyTitleBarTheme(HWND window) {
    if (window == nullptr)
        return false;
    DWORD lightTheme = 0;
    DWORD size = sizeof(lightTheme);
    if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightTheme, RRF_RT_REG_DWORD,
                     nullptr, &lightTheme, &size) != ERROR_SUCCESS)
        return false;
    const BOOL dark = lightTheme == 0 ? TRUE : FALSE;
    return SUCCEEDED(DwmSetWindowAttribute(window, kDwmUseImmersiveDarkMode, &dark, sizeof(dark)));
}

bool isThemeChangeMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    (void)wParam;
    if (message == WM_DWMCOLORIZATIONCOLORCHANGED)
        return true;
    if (message != WM_SETTINGCHANGE || lParam == 0)
        return false;
    return std::wcscmp(reinterpret_cast<const wchar_t*>(lParam), L"ImmersiveColorSet") == 0;
}

DWORD currentSessionId() {
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session))
        return 0;
    return session;
}

namespace {

// The user SID of a process's token, copied into buffer; nullptr when it cannot be read.
PSID processUser(HANDLE process, std::vector<unsigned char>& buffer) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return nullptr;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    PSID sid = nullptr;
    if (size > 0) {
        buffer.resize(size);
        if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
            sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    }
    CloseHandle(token);
    return sid;
}

} // namespace

bool pipePeerIsCurrentUser(HANDLE pipe) {
    DWORD flags = 0;
    if (!GetNamedPipeInfo(pipe, &flags, nullptr, nullptr, nullptr))
        return false;
    ULONG peer = 0;
    const BOOL known = (flags & PIPE_SERVER_END) != 0 ? GetNamedPipeClientProcessId(pipe, &peer)
                                                      : GetNamedPipeServerProcessId(pipe, &peer);
    if (!known || peer == 0)
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, peer);
    if (process == nullptr)
        return false;
    std::vector<unsigned char> peerBuffer;
    std::vector<unsigned char> ownBuffer;
    const PSID peerUser = processUser(process, peerBuffer);
    CloseHandle(process);
    const PSID ownUser = processUser(GetCurrentProcess(), ownBuffer);
    return peerUser != nullptr && ownUser != nullptr && EqualSid(peerUser, ownUser) != FALSE;
}

bool registerNativeMessagingHost(const wchar_t* key, const wchar_t* manifestPath) {
    const DWORD bytes = static_cast<DWORD>((wcslen(manifestPath) + 1) * sizeof(wchar_t));
    return RegSetKeyValueW(HKEY_CURRENT_USER, key, nullptr, REG_SZ, manifestPath, bytes) ==
           ERROR_SUCCESS;
}

} // namespace kvt::win
