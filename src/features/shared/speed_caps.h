#pragma once

#include <QList>
#include <QString>

namespace kvt {

// The speed caps the user picks from, in bytes per second, lowest first: the stops of the
// global speed slider and of "Limit this download…" alike.
const QList<qint64>& speedCapPresets();

// A cap as the screens show it ("512 KB/s"); "Unlimited" for 0.
QString speedCapText(qint64 bytesPerSecond);

} // namespace kvt
