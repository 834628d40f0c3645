#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kvt::host {

// The native messaging host's manifest: its name, the program the browser starts and the one
// extension that may talk to it.
QByteArray nativeHostManifest(const QString& hostProgram);

// Writes the manifest as <folder>/<host name>.json (its folder created) unless it is there
// already with the same text. Empty when done, otherwise why not.
QString writeNativeHostManifest(const QString& folder, const QString& hostProgram);

// Makes the host beside this kvt known to the user's browsers: on Linux the manifest in the
// per-user folders of Chromium and Chrome (for the browsers whose configuration exists), on
// Windows the manifest in KVT's data folder, named by the browsers' registry keys. Answers what
// failed; a browser without the host still reaches KVT over the bridge.
QStringList registerNativeHost(const QString& hostProgram);

// The host program beside the running kvt.
QString nativeHostProgram();

} // namespace kvt::host
