#include "features/main.h"

#include <QQuickView>

namespace kvt {

void appMain(QQuickView& window, const QStringList& arguments) {
    Q_UNUSED(arguments);
    window.show();
}

} // namespace kvt
