#include "core/util/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kvt {

QByteArray jsonString(const QString& text) {
    // Qt's own writer does the escaping; the array's brackets are cut off.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace kvt
