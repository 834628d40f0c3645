/*
 * Loads the bundled icon font once and returns its family name, empty when loading failed.
 */
#include "core/themes/icon_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace kvt {

QString registerIconFont() {
    // The static runs the lambda only on the first call; later calls neither reload nor retry
    // after a failure.
    static const QString family = [] {
        const int id =
            QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        const QStringList families =
            id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

} // namespace kvt
