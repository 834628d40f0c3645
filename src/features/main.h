#pragma once

#include <QStringList>
#include <QtGlobal>

#if defined(KVT_APP_LIBRARY)
#define KVT_APP_EXPORT Q_DECL_EXPORT
#else
#define KVT_APP_EXPORT Q_DECL_IMPORT
#endif

class QQuickView;

namespace kvt {

// The application's entry, called by the host once QApplication and the main
// window exist and before the event loop runs. The window starts hidden; the
// application shows it when its first screen is ready.
KVT_APP_EXPORT void appMain(QQuickView& window, const QStringList& arguments);

} // namespace kvt
