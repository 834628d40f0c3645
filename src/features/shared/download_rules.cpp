#include "features/shared/download_rules.h"

namespace kvt::rules {

bool canStart(const DownloadItem& item) {
    const Status status = item.status();
    return status == Status::Queued || status == Status::Paused || status == Status::Failed;
}

bool startsWithStartAll(const DownloadItem& item) {
    return canStart(item) && !item.askedBy();
}

bool waitsForUser(const DownloadItem& item) {
    return item.askedBy().has_value();
}

bool canPause(const DownloadItem& item) {
    return item.status() == Status::Downloading;
}

bool pauseLosesWork(const DownloadItem& item) {
    return canPause(item) && item.resumable() == false && item.receivedBytes() > 0;
}

bool canStop(const DownloadItem& item) {
    const Status status = item.status();
    return status == Status::Downloading || status == Status::Paused;
}

bool canChangeLink(const DownloadItem& item) {
    const Status status = item.status();
    return status == Status::Failed || status == Status::Paused || item.retryDueAt().has_value();
}

bool canOpenLocation(const DownloadItem& item) {
    return item.savedPath() && !item.savedPath()->isEmpty();
}

bool isFinished(const DownloadItem& item) {
    const Status status = item.status();
    return status == Status::Completed || status == Status::Failed;
}

} // namespace kvt::rules
