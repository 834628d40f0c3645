#pragma once

#include <QString>
#include <QStringList>

// The wording of the questions asked before a command that loses something: deleting downloads
// and stopping downloads that hold received data. Each names what it acts on: the file name for
// one download, the count and the first few names for several.
namespace kvt::confirm {

// "report.pdf"; "a.zip, b.iso, c.mp3 and 7 more" beyond `shown` names.
QString listNames(const QStringList& names, int shown = 3);

// "Delete “report.pdf”?", "Delete 3 downloads?", "Delete 10 finished downloads?" (kind "finished").
QString deleteTitle(const QStringList& names, const QString& kind = {});
QString deleteQuestion(const QStringList& names);

// "Stop and discard 17.0 MB of “report.pdf”?", "Stop and discard 40.2 MB of 3 downloads (a.zip,
// b.iso, c.mp3)?"
QString stopQuestion(const QStringList& names, qint64 discardedBytes);

// "This server cannot resume. Pausing will start “setup.exe” over. Pause anyway?"
QString pauseQuestion(const QStringList& names);

// "“song.mp3” is already in your list.", "3 of these links are already in your list (a, b, c)."
QString alreadyListedQuestion(const QStringList& names);

// "“song.mp3” is already in your download folder, the same size and date as the server's file."
QString alreadyDownloadedQuestion(const QString& name);

} // namespace kvt::confirm
