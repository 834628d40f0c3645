/*
 * Drives the computer's power through three Win32 calls, each answering whether Windows accepted
 * it. keepSystemAwake sets the calling thread's execution state, suspendSystem requests sleep, and
 * powerOffSystem enables the shutdown privilege in the process token before asking Windows to
 * power off.
 */
#include "win_power.h"

#include <windows.h>

#include <powrprof.h>

namespace kvt::win {

bool keepSystemAwake(bool on) {
    // ES_CONTINUOUS alone clears an earlier requirement; with ES_SYSTEM_REQUIRED the request lasts
    // until the next call.
    const EXECUTION_STATE state = on ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS;
    return SetThreadExecutionState(state) != 0;
}

bool suspendSystem() {
    // Not hibernate, wake events allowed.
    return SetSuspendState(FALSE, FALSE, FALSE) != FALSE;
}

bool powerOffSystem() {
    // Shutting down needs the shutdown privilege enabled in the process's token.
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    const bool looked = LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege",
                                              &privileges.Privileges[0].Luid) != FALSE;
    // AdjustTokenPrivileges can succeed without granting the privilege and report
    // ERROR_NOT_ALL_ASSIGNED through GetLastError, hence the extra check.
    const bool adjusted =
        looked && AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) != FALSE &&
        GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    if (!adjusted)
        return false;
    return ExitWindowsEx(EWX_SHUTDOWN | EWX_POWEROFF, SHTDN_REASON_MAJOR_APPLICATION |
                                                          SHTDN_REASON_MINOR_OTHER |
                                                          SHTDN_REASON_FLAG_PLANNED) != FALSE;
}

} // namespace kvt::win
