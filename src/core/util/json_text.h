#pragma once

#include <QByteArray>
#include <QString>

namespace kvt {

// A JSON string literal, quotes included, that reads back as exactly `text` (a UTF-16
// surrogate without its other half too). Objects whose members must keep their order are
// written member by member with it (QJsonObject would sort them).
QByteArray jsonString(const QString& text);
// The same literal, appended to `out`.
void appendJsonString(QByteArray& out, const QString& text);

} // namespace kvt
