#pragma once

#include <QByteArray>
#include <QString>

namespace kvt {

// Puts `contents` in the place of the file at `path` whole, or leaves the file as it was.
// Answers an empty text when the new contents are in place, otherwise the reason.
//
// The contents go to a new file beside the old one, each step checked (every write, the sync to
// disk), and only a complete file replaces the old one. A missing folder is created again. The
// file is readable and writable by its owner only; on Windows the files live in the user's
// application-data folder, whose ACL already keeps other users out.
QString replaceFile(const QString& path, const QByteArray& contents);

// Removes the file; an empty text when it is gone (also when it was never there), otherwise
// the reason.
QString removeFile(const QString& path);

} // namespace kvt
