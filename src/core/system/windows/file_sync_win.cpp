/*
 * Flushes a C runtime descriptor through _commit, returning errno on failure.
 */
#include "file_sync_win.h"

#include <cerrno>
#include <io.h>

namespace kvt::win {

int commitFileData(int descriptor) {
    return ::_commit(descriptor) == 0 ? 0 : errno;
}

} // namespace kvt::win
