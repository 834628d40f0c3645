/*
 * Sorts a width into one of six layout bands using a static table; setWidth keeps the current
 * width and band and signals each only when it changes.
 */
#include "core/themes/width_bands.h"

namespace kvt {

WidthBands::WidthBands(QObject* parent) : QObject(parent) {}

const QList<WidthBands::BandInfo>& WidthBands::table() {
    static const QList<BandInfo> bands = {
        {SmallPhone, 360, {320, 568}, true},  {Phone, 600, {375, 812}, true},
        {SmallTablet, 900, {600, 960}, true}, {Tablet, 1200, {834, 1194}, true},
        {Desktop, 1600, {1440, 1024}, false}, {LargeDesktop, -1, {1920, 1080}, false},
    };
    return bands;
}

WidthBands::Band WidthBands::bandFor(qreal width) {
    for (const BandInfo& entry : table()) {
        // A width of 700 is above Phone's 600 and stops at SmallTablet's 900.
        if (entry.upperBound < 0 || width <= entry.upperBound)
            return entry.band;
    }
    return table().last().band;
}

const WidthBands::BandInfo& WidthBands::info(Band band) {
    // The table's rows must stay in enum order, because the enum value is used as the row index.
    return table().at(static_cast<qsizetype>(band));
}

void WidthBands::setWidth(qreal width) {
    if (width == m_width)
        return;
    m_width = width;
    emit widthChanged();
    const Band band = bandFor(width);
    if (band != m_band) {
        m_band = band;
        emit bandChanged();
    }
}

} // namespace kvt
