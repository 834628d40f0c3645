#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace kvt::settings {

// The stops of the download and upload limit sliders, in bytes per second; 0 is no cap.
const QList<qint64>& speedPresets();
// The stops of the maximum usage slider, in bytes; 0 is no limit.
const QList<qint64>& usagePresets();

// The port typed into the bridge port field, trimmed; none unless it is a whole number from
// 1024 to 65535.
std::optional<int> parsePort(const QString& text);

// "Unlimited" for 0, otherwise the speed ("256 KB/s") or the size ("1.0 GB").
QString speedLimitText(qint64 bytesPerSecond);
QString usageLimitText(qint64 bytes);

// used ÷ limit within 0..1; 0 without a limit.
double usageFraction(qint64 used, qint64 limit);
// "12.0 MB used" without a limit, "12.0 MB of 1.0 GB used" with one.
QString usageText(qint64 used, qint64 limit);
// The meter's percentage; empty without a limit.
QString usagePercentText(qint64 used, qint64 limit);
bool isUsageLimitReached(qint64 used, qint64 limit);

// The bridge's status line.
QString bridgeStatusText(bool running, int port, const QString& lastError);

// Notices and errors of the screen.
QString portRangeError();
QString portNotice(int port);
// The port is stored; the bridge is off, or has not answered yet.
QString portWhileOffNotice(int port);
QString portStoredNotice(int port);
// The bridge could not listen on the new port; `reason` is what it reported.
QString portFailedNotice(const QString& reason);
QString folderNotice(const QString& path);
QString folderFailureNotice(const QString& failure);

} // namespace kvt::settings
