#include "zone_identifier_win.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace kvt::win {

bool writeZoneIdentifier(const wchar_t* path, const char* text, std::size_t size) {
    if (!path || !*path || size > 0xffffffffu)
        return false;
    const std::wstring stream = std::wstring(path) + L":Zone.Identifier";
    // Shared for reading, so a scanner looking at the file meanwhile does not make this fail.
    HANDLE file = CreateFileW(stream.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text, static_cast<DWORD>(size), &written, nullptr);
    const BOOL closed = CloseHandle(file);
    return ok && closed && written == size;
}

} // namespace kvt::win
