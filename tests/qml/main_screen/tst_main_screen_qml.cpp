// Screen tests of the main screen: Qt Quick Test, offscreen, over a real download manager,
// settings store and bridge server on temporary files (main_screen_env.h, the module
// KvtTest.MainScreen of this executable).

#include "core/themes/icon_font.h"

#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest/quicktest.h>

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        kvt::registerIconFont();
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_main_screen_qml, Setup)

#include "tst_main_screen_qml.moc"
