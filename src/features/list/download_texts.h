#pragma once

// The short texts and rules that every row, card and the details panel share, read from one
// download at the moment of the call.

#include "core/downloads/download_item.h"

#include <QString>

namespace kvt {

// "150 MB / 1.0 GB" with a known size, only the received amount without one, "--" before
// anything arrived.
QString sizeLabel(const DownloadItem& item);
// The live speed while downloading; "--" in every other state, whatever the monitor still holds.
QString speedText(const DownloadItem& item);
// "--" unless the download runs with a known size and a measured speed.
QString timeLeftText(const DownloadItem& item);
// "--" while the size is unknown.
QString progressText(const DownloadItem& item);

// A failure as a person reads it: the reason alone, without the link the engine appends for its
// log (", uri=..."), on one line. Empty stays empty.
QString readableError(const QString& error);

// The details panel's figures.
QString downloadedText(const DownloadItem& item);
QString remainingText(const DownloadItem& item);
QString totalSizeText(const DownloadItem& item);
QString timeSpentText(const DownloadItem& item);

} // namespace kvt
