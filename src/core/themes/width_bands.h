#pragma once

#include <QList>
#include <QObject>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace kvt {

// The width bands the frame is laid out with. The band in force is the first whose upper bound
// is at least the width; past the last bound the last band applies. The frame is rebuilt when
// the band changes.
class WidthBands : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The width to classify, in logical pixels.
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(kvt::WidthBands::Band band READ band NOTIFY bandChanged)
    // Reference size for scaled measures in the current band.
    Q_PROPERTY(QSizeF designSize READ designSize NOTIFY bandChanged)
    // Whether measures and text scale with the window in the current band.
    Q_PROPERTY(bool scales READ scales NOTIFY bandChanged)

public:
    enum Band { SmallPhone, Phone, SmallTablet, Tablet, Desktop, LargeDesktop };
    Q_ENUM(Band)

    struct BandInfo {
        Band band;
        qreal upperBound; // < 0 for the last band, which has none
        QSizeF designSize;
        bool scales;
    };

    explicit WidthBands(QObject* parent = nullptr);

    static const QList<BandInfo>& table();
    static Band bandFor(qreal width);
    static const BandInfo& info(Band band);

    qreal width() const { return m_width; }
    void setWidth(qreal width);
    Band band() const { return m_band; }
    QSizeF designSize() const { return info(m_band).designSize; }
    bool scales() const { return info(m_band).scales; }

signals:
    void widthChanged();
    void bandChanged();

private:
    qreal m_width = 0;
    Band m_band = SmallPhone;
};

} // namespace kvt
