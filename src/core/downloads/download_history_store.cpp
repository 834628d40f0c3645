#include "core/downloads/download_history_store.h"

#include "core/util/async.h"
#include "core/util/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvt {

namespace {

// Reads one text member into `field` (a QString or an optional one); false when it is
// present with the wrong type. A null member counts as absent, as a writer that emits null
// for "not set" means.
template <typename Field>
bool readString(const QJsonObject& object, const char* key, Field& field) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    field = value.toString();
    return true;
}

bool readBool(const QJsonObject& object, const char* key, bool& field) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isBool())
        return false;
    field = value.toBool();
    return true;
}

// Any JSON number is accepted; a fraction is cut toward zero.
bool readInteger(const QJsonObject& object, const char* key, qint64& field) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isDouble())
        return false;
    // toInteger answers exactly for whole numbers (also beyond 2^53) and the
    // default for fractions, which then go through the double.
    const qint64 whole = value.toInteger(0);
    const double number = value.toDouble();
    if (whole != 0 || number == 0.0) {
        field = whole;
        return true;
    }
    const double cut = std::trunc(number);
    if (cut >= 9.2e18)
        field = std::numeric_limits<qint64>::max();
    else if (cut <= -9.2e18)
        field = std::numeric_limits<qint64>::min();
    else
        field = static_cast<qint64>(cut);
    return true;
}

bool readOptionalInteger(const QJsonObject& object, const char* key, std::optional<qint64>& field) {
    qint64 value = 0;
    if (!readInteger(object, key, value))
        return false;
    if (object.contains(QLatin1String(key)) && !object.value(QLatin1String(key)).isNull())
        field = value;
    return true;
}

} // namespace

std::optional<DownloadSnapshot> DownloadSnapshot::fromJson(const QJsonObject& object) {
    DownloadSnapshot snapshot;
    const bool ok =
        readString(object, "id", snapshot.id) && readString(object, "url", snapshot.url) &&
        readString(object, "fileName", snapshot.fileName) &&
        readBool(object, "customName", snapshot.customName) &&
        readString(object, "status", snapshot.status) &&
        readInteger(object, "receivedBytes", snapshot.receivedBytes) &&
        readInteger(object, "totalBytes", snapshot.totalBytes) &&
        readInteger(object, "elapsedMillis", snapshot.elapsedMillis) &&
        readString(object, "savedPath", snapshot.savedPath) &&
        readString(object, "partialPath", snapshot.partialPath) &&
        readString(object, "error", snapshot.error) && readString(object, "etag", snapshot.etag) &&
        readString(object, "lastModified", snapshot.lastModified) &&
        readString(object, "fileId", snapshot.fileId) &&
        readOptionalInteger(object, "fileSize", snapshot.fileSize) &&
        readOptionalInteger(object, "fileModified", snapshot.fileModified);
    if (!ok)
        return std::nullopt;
    return snapshot;
}

QByteArray DownloadSnapshot::toJson() const {
    QByteArray json;
    const auto member = [&json](const char* key, const QByteArray& value) {
        json += json.isEmpty() ? "{\"" : ",\"";
        json += key;
        json += "\":";
        json += value;
    };
    member("id", jsonString(id));
    member("url", jsonString(url));
    member("fileName", jsonString(fileName));
    member("customName", customName ? "true" : "false");
    member("status", jsonString(status));
    member("receivedBytes", QByteArray::number(receivedBytes));
    member("totalBytes", QByteArray::number(totalBytes));
    member("elapsedMillis", QByteArray::number(elapsedMillis));
    if (savedPath)
        member("savedPath", jsonString(*savedPath));
    if (partialPath)
        member("partialPath", jsonString(*partialPath));
    if (error)
        member("error", jsonString(*error));
    if (etag)
        member("etag", jsonString(*etag));
    if (lastModified)
        member("lastModified", jsonString(*lastModified));
    if (fileId)
        member("fileId", jsonString(*fileId));
    if (fileSize)
        member("fileSize", QByteArray::number(*fileSize));
    if (fileModified)
        member("fileModified", QByteArray::number(*fileModified));
    json += '}';
    return json;
}

DownloadHistoryStore::DownloadHistoryStore(PreferenceLocation location, QObject* parent)
    : QObject(parent), m_location(std::move(location)) {}

DownloadHistoryStore::~DownloadHistoryStore() = default;

QSettings& DownloadHistoryStore::preferences() {
    if (!m_preferences)
        m_preferences = m_location.open();
    return *m_preferences;
}

QList<DownloadSnapshot> DownloadHistoryStore::parse(const QString& text) {
    QList<DownloadSnapshot> snapshots;
    if (text.isEmpty())
        return snapshots;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return snapshots;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject())
            continue;
        const std::optional<DownloadSnapshot> snapshot =
            DownloadSnapshot::fromJson(element.toObject());
        // One damaged entry means the list cannot be trusted as a whole.
        if (!snapshot)
            return QList<DownloadSnapshot>();
        snapshots.append(*snapshot);
    }
    return snapshots;
}

QCoro::Task<QList<DownloadSnapshot>> DownloadHistoryStore::load() {
    // Read now; after the wait only the local copy is used, so the store may go.
    const QString text = preferences().value(QLatin1String(historyKey)).toString();
    co_await nextTick();
    co_return parse(text);
}

QCoro::Task<> DownloadHistoryStore::save(QList<DownloadSnapshot> snapshots) {
    QSettings& prefs = preferences();
    if (snapshots.isEmpty()) {
        prefs.remove(QLatin1String(historyKey));
    } else {
        QByteArray json = "[";
        for (qsizetype i = 0; i < snapshots.size(); ++i) {
            if (i > 0)
                json += ',';
            json += snapshots.at(i).toJson();
        }
        json += ']';
        prefs.setValue(QLatin1String(historyKey), QString::fromUtf8(json));
    }
    emit listSaved();
    // No sync() here: the manager saves on every change, and QSettings writes
    // its pending values back from the event loop, many saves at once.
    co_await nextTick();
}

QCoro::Task<qint64> DownloadHistoryStore::loadUsage() {
    const QVariant value = preferences().value(QLatin1String(usageKey));
    co_await nextTick();
    bool ok = false;
    const qint64 bytes = value.toLongLong(&ok);
    co_return ok ? std::max<qint64>(bytes, 0) : 0;
}

QCoro::Task<> DownloadHistoryStore::saveUsage(qint64 bytes) {
    preferences().setValue(QLatin1String(usageKey), std::max<qint64>(bytes, 0));
    co_await nextTick();
}

} // namespace kvt
