#pragma once

// Plain Win32, no Qt header: checked with the cross compiler by tests/windows/compile_check.sh.

#include <cstddef>

namespace kvt::win {

// Writes `text` as the whole "Zone.Identifier" alternate data stream of the file at `path`
// (replacing one that is there); false when the volume has no such streams (FAT, a network
// share that refuses them) or the file cannot be written.
bool writeZoneIdentifier(const wchar_t* path, const char* text, std::size_t size);

} // namespace kvt::win
