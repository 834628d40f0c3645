#pragma once

// Plain Win32, no Qt header: checked with the cross compiler by tests/windows/compile_check.sh.

namespace kvt::win {

// Writes what was written to the open file `descriptor` through to the disk: 0, or the errno
// value of the failure.
int commitFileData(int descriptor);

} // namespace kvt::win
