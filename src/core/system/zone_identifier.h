#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace kvt {

// The Mark of the Web Windows reads from a downloaded file's "Zone.Identifier" stream: the
// Internet zone (3), the page that linked to the file and the file's own address, as browsers
// write it, so that the system's checks on opening a downloaded program still apply. The page
// is named as the download named it to the file's server (refererFor: its whole address on its
// own site, else its origin, nothing from https to http; no line when nothing). Addresses lose
// their user names and passwords; a file address that is no http or https link is written as
// "about:internet".
QByteArray zoneIdentifierText(const QUrl& hostUrl, const std::optional<QString>& page);

// Writes the text into the file's "Zone.Identifier" stream on Windows (NTFS); true when it was
// written. Elsewhere there is no such stream and nothing is written (false).
bool writeZoneIdentifier(const QString& path, const QByteArray& text);

} // namespace kvt
