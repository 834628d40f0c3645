/*
 * Holds the settings screen's slider stops, its port check and every text the screen and its
 * notices show, as free functions whose only state is two lists built once. Sizes use binary
 * units, and a limit below 1 means no limit throughout, so the 0 preset, the meter, the percentage
 * and the reached test agree.
 */
#include "features/settings/settings_texts.h"

#include "core/util/format.h"
#include "features/shared/speed_caps.h"

#include <algorithm>

namespace kvt::settings {

namespace {
// Binary units: 1 GiB is 1024 × 1024 × 1024 bytes.
constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
constexpr qint64 GiB = 1024 * MiB;
// Ports below 1024 are refused; this range and the wording of portRangeError must change together.
constexpr int lowestPort = 1024;
constexpr int highestPort = 65535;
} // namespace

const QList<qint64>& speedPresets() {
    // No cap, then the caps a single download may have too.
    static const QList<qint64> presets = QList<qint64>{0} + speedCapPresets();
    return presets;
}

const QList<qint64>& usagePresets() {
    static const QList<qint64> presets = {
        0,       100 * MiB, 250 * MiB, 500 * MiB, 1 * GiB,   2 * GiB,
        5 * GiB, 10 * GiB,  25 * GiB,  50 * GiB,  100 * GiB,
    };
    return presets;
}

std::optional<int> parsePort(const QString& text) {
    bool ok = false;
    // Read as a wider number so that a huge entry is out of range rather than unreadable.
    const qlonglong value = text.trimmed().toLongLong(&ok, 10);
    if (!ok || value < lowestPort || value > highestPort)
        return std::nullopt;
    return int(value);
}

QString speedLimitText(qint64 bytesPerSecond) {
    return speedCapText(bytesPerSecond);
}

QString usageLimitText(qint64 bytes) {
    // Zero and negatives both read "Unlimited".
    if (bytes <= 0)
        return QStringLiteral("Unlimited");
    return formatBytes(bytes);
}

double usageFraction(qint64 used, qint64 limit) {
    if (limit < 1)
        return 0.0;
    // 512 MiB of 1 GiB gives 0.5; 2 GiB of 1 GiB is held at 1.0.
    return std::clamp(double(used) / double(limit), 0.0, 1.0);
}

QString usageText(qint64 used, qint64 limit) {
    if (limit < 1)
        return formatBytes(used) + QStringLiteral(" used");
    return formatBytes(used) + QStringLiteral(" of ") + formatBytes(limit) +
           QStringLiteral(" used");
}

QString usagePercentText(qint64 used, qint64 limit) {
    if (limit < 1)
        return {};
    return formatPercent(usageFraction(used, limit));
}

bool isUsageLimitReached(qint64 used, qint64 limit) {
    // Equal counts as reached: 1 GiB used of 1 GiB; a limit of 0 is never reached.
    return limit >= 1 && used >= limit;
}

QString bridgeStatusText(bool running, int port, const QString& lastError) {
    // Listening wins over an old error text.
    if (running)
        return QStringLiteral("Listening on port %1.").arg(port);
    if (!lastError.isEmpty())
        return lastError;
    return QStringLiteral("Not listening.");
}

QString portRangeError() {
    return QStringLiteral("Use a port between 1024 and 65535.");
}

QString portNotice(int port) {
    return QStringLiteral("Browser bridge now listens on port %1").arg(port);
}

QString portWhileOffNotice(int port) {
    return QStringLiteral("Browser bridge will listen on port %1 once it is turned on").arg(port);
}

QString portStoredNotice(int port) {
    return QStringLiteral("Browser bridge port set to %1").arg(port);
}

QString portFailedNotice(const QString& reason) {
    return QStringLiteral("Browser bridge is not listening: ") + reason;
}

QString folderNotice(const QString& path) {
    return QStringLiteral("Downloads will be saved to ") + path;
}

QString folderFailureNotice(const QString& failure) {
    return QStringLiteral("Could not open the folder picker: ") + failure;
}

} // namespace kvt::settings
