// The settings screen over real engine objects: a settings store on its own preference file, a
// download manager over a temporary download folder and the bridge server on loopback ports
// (settings_fixture.h, the module KvtTest.Settings of this executable).

#include "core/themes/icon_font.h"

#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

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

QUICK_TEST_MAIN_WITH_SETUP(tst_settings_panel, Setup)

#include "tst_settings_panel.moc"
