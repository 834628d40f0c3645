#pragma once

#include <QString>

namespace kvt {

// Starting the application when the user logs in: an autostart entry named after the desktop file
// id in the user's autostart folder on Linux, the "KVT" value of the user's Run key on Windows.
// Brings the registration in line with `enabled`: written (or corrected) when on, removed when
// off, and left alone when it already agrees. Returns why it failed, or an empty text.
QString applyStartOnLogin(bool enabled, const QString& executable, const QString& desktopId);

// The autostart entry's path: $XDG_CONFIG_HOME/autostart/<id>.desktop, ~/.config when unset.
QString autostartEntryPath(const QString& desktopId);
// The entry that starts `executable`, quoted as desktop entries want it.
QByteArray autostartEntry(const QString& executable);

} // namespace kvt
