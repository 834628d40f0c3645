/*
 * Gives the fixed list of speed caps, from 64 KiB/s up to 100 MiB/s in binary units, and turns a
 * cap into the text the screens show.
 */
#include "features/shared/speed_caps.h"

#include "core/util/format.h"

namespace kvt {

namespace {
constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
} // namespace

const QList<qint64>& speedCapPresets() {
    static const QList<qint64> presets = {
        64 * KiB, 128 * KiB, 256 * KiB, 512 * KiB, 1 * MiB,   2 * MiB,
        5 * MiB,  10 * MiB,  25 * MiB,  50 * MiB,  100 * MiB,
    };
    return presets;
}

QString speedCapText(qint64 bytesPerSecond) {
    // Zero and any negative cap both read as no limit.
    if (bytesPerSecond <= 0)
        return QStringLiteral("Unlimited");
    return formatSpeed(double(bytesPerSecond));
}

} // namespace kvt
