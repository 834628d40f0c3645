#pragma once

#include <QString>
#include <QtGlobal>

#if defined(KVT_APP_LIBRARY)
#define KVT_SYSTEM_EXPORT Q_DECL_EXPORT
#elif defined(KVT_SYSTEM_STATIC)
// Compiled into a program of its own (the extension's native messaging host).
#define KVT_SYSTEM_EXPORT
#else
#define KVT_SYSTEM_EXPORT Q_DECL_IMPORT
#endif

namespace kvt {

// A folder that only the current user can reach, for the files and sockets another local user
// must neither plant nor redirect (the start-up lock, the single-instance socket, the tray icon).
struct PrivateFolder {
    QString path;  // empty when there is none
    QString error; // why there is none
    bool isValid() const { return !path.isEmpty(); }
};

// Linux: $XDG_RUNTIME_DIR when it is a real folder owned by the user with mode 0700; otherwise a
// "kvt-<uid>" folder of the same kind created in the temporary folder. Windows: the user's own
// temporary folder (under the user's profile, closed to other users).
KVT_SYSTEM_EXPORT PrivateFolder privateFolder();

// Empty when path is a folder (not a link) owned by the current user and closed to everyone else;
// otherwise why it is not.
KVT_SYSTEM_EXPORT QString checkPrivateFolder(const QString& path);

} // namespace kvt
