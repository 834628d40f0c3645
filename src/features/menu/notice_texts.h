#pragma once

#include <QString>

// The wording of the main screen's notices. Counts are decimal; the noun takes an "s" unless the
// count is 1.
namespace kvt::notices {

QString added(int count, bool usageLimitReached);
QString started(int count);
QString paused(int count);
QString stopped(int count);
// toTrash: the files went to the desktop's trash rather than being deleted.
QString deleted(int count, bool withFiles, bool toTrash = false);

inline const QString usageLimitRefusal =
    QStringLiteral("Usage limit reached. Raise the limit or reset the usage to download.");
inline const QString noFinished = QStringLiteral("No finished downloads to delete.");
inline const QString noSavedFile = QStringLiteral("That download has no saved file yet.");
inline const QString revealFailed = QStringLiteral("Could not open the file location.");
// A finished file that did not open: "Could not open “song.mp3”: the file is no longer there."
QString openFailed(const QString& fileName, bool fileThere);
// "Copy SHA-256": while the file is read, once its hash is on the clipboard, or why it is not.
QString hashing(const QString& fileName);
QString hashCopied(const QString& fileName);
QString hashFailed(const QString& fileName, bool fileGone, const QString& reason);

} // namespace kvt::notices
