#include "features/shared/download_rules.h"

#include <QSet>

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

bool opensAsDocument(const QString& fileName) {
    // Kinds whose handlers show the file rather than run it. Not here: web pages and SVG
    // (scripts run in them), macro-enabled office files, disc images (mounting one hides its
    // contents' origin), and every program, script, installer and launcher.
    static const QSet<QString> kinds = {
        // documents
        "pdf", "txt", "md", "csv", "rtf", "odt", "ods", "odp", "doc", "docx", "xls", "xlsx", "ppt",
        "pptx", "epub",
        // images
        "jpg", "jpeg", "png", "gif", "webp", "bmp", "tif", "tiff", "heic", "avif",
        // audio
        "mp3", "flac", "ogg", "oga", "opus", "wav", "m4a", "aac", "wma",
        // video
        "mp4", "mkv", "avi", "mov", "webm", "wmv", "m4v", "mpg", "mpeg",
        // archives
        "zip", "7z", "rar", "tar", "gz", "tgz", "bz2", "xz", "zst"};
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    return kinds.contains(fileName.mid(dot + 1).toLower());
}

bool isFinished(const DownloadItem& item) {
    const Status status = item.status();
    return status == Status::Completed || status == Status::Failed;
}

} // namespace kvt::rules
