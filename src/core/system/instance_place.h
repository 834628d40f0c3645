#pragma once

#include "core/system/private_folder.h"

#include <QString>

namespace kvt {

// The name under which one user's KVT answers: derived from the user and the location of the
// preference store, so two users never meet and two processes never share one saved list.
KVT_SYSTEM_EXPORT QString defaultInstanceKey();

// Where the running KVT can be reached: its single-instance guard (socket and start-up lock) and
// the channel of the browser extension's native messaging host.
struct InstancePlace {
    // The local server's name: a socket path in the user's private folder on Linux, a pipe name
    // that also carries the session on Windows.
    QString serverName;
    QString lockPath;
    // Why there is no private place (then every name is empty).
    QString error;
    // The extension's channel, named like serverName.
    QString nativeChannelName;
};

// The place for key in the user's private folder.
KVT_SYSTEM_EXPORT InstancePlace instancePlace(const QString& key);

} // namespace kvt
