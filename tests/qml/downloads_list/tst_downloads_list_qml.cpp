// Screen tests of the downloads list: the real list over real managers, stores and a loopback
// server, offscreen (downloads_fixture.h, the module KvtTest.Downloads of this executable).

#include "core/themes/icon_font.h"

#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() {
        kvt::registerIconFont();
        QQuickStyle::setStyle(QStringLiteral("Material"));
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(downloads_list_qml, Setup)
#include "tst_downloads_list_qml.moc"
