#pragma once

#include "core/downloads/download_item.h"

namespace kvt {

// What the user can do with a download in its present state. Every button, menu entry, bulk
// command and notice count of the screens asks here, so a new state of the engine is taught to
// the screens in one place.
namespace rules {

// Start (or resume): a download that waits, was paused or failed.
bool canStart(const DownloadItem& item);
// "Start all" and Start of the ticked rows pass over downloads whose web page still waits for
// the user's answer: only the user's own Start of that download answers it.
bool startsWithStartAll(const DownloadItem& item);
// A web page asked for the download and it waits for the user to start or remove it.
bool waitsForUser(const DownloadItem& item);
bool canPause(const DownloadItem& item);
// Pausing starts the download over later: its server serves no ranges and it holds data.
bool pauseLosesWork(const DownloadItem& item);
// Stop discards the progress of a running or paused download.
bool canStop(const DownloadItem& item);
// "Change link": a failed or paused download, or one waiting to try again.
bool canChangeLink(const DownloadItem& item);
// There is a finished file to show in the file manager.
bool canOpenLocation(const DownloadItem& item);
// "Open" hands the file to the desktop's handler for its type, which runs programs, scripts and
// launchers. It is offered only for a file that is a document, an image, audio, a video or an
// archive by its name's last extension; for anything else only "Show in folder", so the
// system's and the user's own checks come before a run.
bool opensAsDocument(const QString& fileName);
// Completed or failed: what "Delete" of the transfer toolbar clears away.
bool isFinished(const DownloadItem& item);

} // namespace rules

} // namespace kvt
