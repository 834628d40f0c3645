#include "features/main.h"

#include <QApplication>
#include <QQuickView>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QQuickView window;
    window.setTitle(QStringLiteral("KVT - Download Accelerator"));
    window.setPosition(10, 10);
    window.resize(1280, 820);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    kvt::appMain(window, arguments);
    return app.exec();
}
