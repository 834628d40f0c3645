#include "features/list/download_texts.h"

#include "core/util/format.h"

namespace kvt {

QString sizeLabel(const DownloadItem& item) {
    if (item.totalBytes() > 0)
        return formatBytes(item.receivedBytes()) + QStringLiteral(" / ") +
               formatBytes(item.totalBytes());
    if (item.receivedBytes() <= 0)
        return QStringLiteral("--");
    return formatBytes(item.receivedBytes());
}

QString speedText(const DownloadItem& item) {
    if (item.status() != Status::Downloading)
        return QStringLiteral("--");
    return formatSpeed(item.speedBytesPerSecond());
}

QString timeLeftText(const DownloadItem& item) {
    const auto left = item.timeLeft();
    if (!left)
        return formatDuration(std::nullopt);
    return formatDuration(std::chrono::duration_cast<std::chrono::microseconds>(*left));
}

QString progressText(const DownloadItem& item) {
    return formatPercent(item.progress());
}

QString readableError(const QString& error) {
    QString reason = error;
    // The engine ends a message with the link it concerns; the row names the download already.
    const qsizetype tail = reason.indexOf(QLatin1String(", uri="));
    if (tail >= 0)
        reason.truncate(tail);
    return reason.simplified();
}

QString downloadedText(const DownloadItem& item) {
    return formatBytes(item.receivedBytes());
}

QString remainingText(const DownloadItem& item) {
    if (item.totalBytes() <= 0)
        return QStringLiteral("--");
    return formatBytes(item.remainingBytes());
}

QString totalSizeText(const DownloadItem& item) {
    if (item.totalBytes() <= 0)
        return QStringLiteral("--");
    return formatBytes(item.totalBytes());
}

QString timeSpentText(const DownloadItem& item) {
    return formatDuration(item.elapsed());
}

} // namespace kvt
