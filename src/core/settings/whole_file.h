#pragma once

#include <QByteArray>
#include <QString>

namespace kvt {

// A file read whole, or why it could not be.
struct FileRead {
    enum class Outcome {
        Absent,     // no file there (a folder in its place counts as none: nothing to keep)
        Read,       // `bytes` holds all of it
        Unreadable, // it is there but could not be opened or read; `reason` says why
        Short,      // it gave fewer bytes than its size; `bytes` holds those it gave
    };
    Outcome outcome = Outcome::Absent;
    QByteArray bytes;
    QString reason;
};

// Reads the file at `path` whole, telling a file that is not there from one that is there
// but cannot be read (no permission, locked by another program, an I/O error).
FileRead readWholeFile(const QString& path);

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
