#include "core/downloads/download_history_store.h"

#include "core/settings/whole_file.h"
#include "core/util/async.h"
#include "core/util/json_text.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMutex>
#include <QPointer>
#include <QPromise>
#include <QVariant>
#include <QWaitCondition>

#include <algorithm>
#include <chrono>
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

// "[[start, end, received], ...]": an array of arrays of three whole numbers.
bool readSegments(const QJsonObject& object, const char* key, DownloadSegments& field) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isArray())
        return false;
    DownloadSegments segments;
    for (const QJsonValue& element : value.toArray()) {
        const QJsonArray numbers = element.toArray();
        if (!element.isArray() || numbers.size() != 3)
            return false;
        qint64 parts[3] = {};
        for (int i = 0; i < 3; ++i) {
            const QJsonValue number = numbers.at(i);
            if (!number.isDouble() || number.toDouble() != std::trunc(number.toDouble()))
                return false;
            parts[i] = number.toInteger();
        }
        segments.append({parts[0], parts[1], parts[2]});
    }
    field = std::move(segments);
    return true;
}

bool readOptionalBool(const QJsonObject& object, const char* key, std::optional<bool>& field) {
    bool value = false;
    if (!readBool(object, key, value))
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
        readOptionalInteger(object, "fileModified", snapshot.fileModified) &&
        readString(object, "referer", snapshot.referer) &&
        readString(object, "userAgent", snapshot.userAgent) &&
        readString(object, "askedBy", snapshot.askedBy) &&
        readOptionalBool(object, "hadCookies", snapshot.hadCookies) &&
        readOptionalBool(object, "resumable", snapshot.resumable) &&
        readString(object, "addedAt", snapshot.addedAt) &&
        readOptionalInteger(object, "speedLimitBps", snapshot.speedLimitBps) &&
        readSegments(object, "segments", snapshot.segments) &&
        readString(object, "replaces", snapshot.replaces) &&
        readString(object, "nameOutcome", snapshot.nameOutcome) &&
        readString(object, "checksum", snapshot.checksum) &&
        readString(object, "computedChecksum", snapshot.computedChecksum);
    if (!ok)
        return std::nullopt;
    return snapshot;
}

QByteArray DownloadSnapshot::toJson() const {
    QByteArray json;
    json.reserve(256);
    const auto key = [&json](const char* name) {
        json += json.isEmpty() ? "{\"" : ",\"";
        json += name;
        json += "\":";
    };
    const auto text = [&](const char* name, const QString& value) {
        key(name);
        appendJsonString(json, value);
    };
    const auto number = [&](const char* name, qint64 value) {
        key(name);
        json += QByteArray::number(value);
    };
    text("id", id);
    text("url", url);
    text("fileName", fileName);
    key("customName");
    json += customName ? "true" : "false";
    text("status", status);
    number("receivedBytes", receivedBytes);
    number("totalBytes", totalBytes);
    number("elapsedMillis", elapsedMillis);
    if (savedPath)
        text("savedPath", *savedPath);
    if (partialPath)
        text("partialPath", *partialPath);
    if (error)
        text("error", *error);
    if (etag)
        text("etag", *etag);
    if (lastModified)
        text("lastModified", *lastModified);
    if (fileId)
        text("fileId", *fileId);
    if (fileSize)
        number("fileSize", *fileSize);
    if (fileModified)
        number("fileModified", *fileModified);
    if (referer)
        text("referer", *referer);
    if (userAgent)
        text("userAgent", *userAgent);
    if (askedBy)
        text("askedBy", *askedBy);
    if (hadCookies) {
        key("hadCookies");
        json += *hadCookies ? "true" : "false";
    }
    if (resumable) {
        key("resumable");
        json += *resumable ? "true" : "false";
    }
    if (addedAt)
        text("addedAt", *addedAt);
    if (checksum)
        text("checksum", *checksum);
    if (computedChecksum)
        text("computedChecksum", *computedChecksum);
    if (speedLimitBps)
        number("speedLimitBps", *speedLimitBps);
    if (!segments.isEmpty()) {
        key("segments");
        json += '[';
        for (qsizetype i = 0; i < segments.size(); ++i) {
            const DownloadSegment& segment = segments.at(i);
            json += i > 0 ? ",[" : "[";
            json += QByteArray::number(segment.start) + ',' + QByteArray::number(segment.end) +
                    ',' + QByteArray::number(segment.received) + ']';
        }
        json += ']';
    }
    if (replaces)
        text("replaces", *replaces);
    if (nameOutcome)
        text("nameOutcome", *nameOutcome);
    json += '}';
    return json;
}

// --- Writing on a thread of its own -------------------------------------------------------

ListSave ListSave::whole(const QList<DownloadSnapshot>& snapshots) {
    ListSave list;
    list.order.reserve(snapshots.size());
    list.changed.reserve(snapshots.size());
    for (const DownloadSnapshot& snapshot : snapshots) {
        list.order.append(snapshot.id);
        list.changed.insert(snapshot.id, snapshot);
    }
    return list;
}

void ListSave::takeChangesFrom(const ListSave& older) {
    // This save names as unchanged what changed since the older one, which is not written.
    for (auto it = older.changed.cbegin(); it != older.changed.cend(); ++it)
        if (!changed.contains(it.key()))
            changed.insert(it.key(), it.value());
}

struct DownloadHistoryStore::Writer {
    // Told of each outcome on its own thread; the store outlives the writes (its destructor
    // waits for them).
    DownloadHistoryStore* owner = nullptr;
    // Set by the store before the first write.
    std::shared_ptr<PreferenceFile> preferences;
    QString listFile;
    // Set by load() when the list file is there but could not be read: why, as told to the
    // user. The file is then never written (nor removed) in this session.
    QString listUnreadable;

    // A damaged list file's text, kept at `path` before the list file is written again.
    struct DamagedCopy {
        QString path;
        QByteArray text;
        int recovered = 0;
    };

    QMutex mutex;
    // The newest list and usage record not yet written (also those whose write failed), and
    // whether a task will write them.
    std::optional<ListSave> list;
    std::optional<qint64> usage;
    std::optional<DamagedCopy> damaged;
    // The list as loaded, with the file's text it was read from, taken as the text written last
    // so that the first save after start-up copies every unchanged download from it, as the
    // later saves do, instead of encoding the whole list.
    struct Loaded {
        QByteArray json;
        QList<DownloadSnapshot> snapshots;
    };
    std::optional<Loaded> loaded;
    bool scheduled = false;
    // A write follows the last one by writeGap at least, unless the store is flushing: a run of
    // short downloads changes the list every few milliseconds, and each write is the whole
    // list (and the preference file for the usage record) synced to the disk, so the changes
    // meanwhile go together, as the newest list. A change after a quiet moment is written at
    // once.
    static constexpr std::chrono::milliseconds writeGap{100};
    QWaitCondition wake;     // a flush, or the store going
    bool hurry = false;      // set by flush(): write what is pending without waiting
    QElapsedTimer lastWrite; // since the last write began

    // Only on the writing thread: each download's text as last encoded, so that a save encodes
    // only the downloads that changed since.
    struct Written {
        QString id;
        std::size_t fingerprint = 0;
        qsizetype offset = 0; // of the download's text in writtenJson
        qsizetype length = 0;
    };
    QByteArray writtenJson;
    QList<Written> written;

    bool hasPending() const { return list || usage || damaged || loaded; }
    // None when a download left out of the save has no text to reuse.
    std::optional<QByteArray> encodeReusing(const ListSave& list);
    void adoptLoaded(const Loaded& loaded);

    void writePending();
    // Each answers an empty text when written, otherwise the reason.
    QString writeList(const ListSave& list, std::optional<DamagedCopy>& damagedCopy);
    QString writeUsage(qint64 bytes);
};

void DownloadHistoryStore::Writer::writePending() {
    for (;;) {
        std::optional<ListSave> nextList;
        std::optional<qint64> nextUsage;
        std::optional<DamagedCopy> nextDamaged;
        std::optional<Loaded> nextLoaded;
        {
            QMutexLocker locked(&mutex);
            while ((list || usage || damaged) && !hurry && lastWrite.isValid() &&
                   lastWrite.elapsed() < writeGap.count())
                wake.wait(&mutex, QDeadlineTimer(writeGap.count() - lastWrite.elapsed()));
            if (!hasPending()) {
                scheduled = false;
                return;
            }
            if (list || usage || damaged)
                lastWrite.start();
            nextList.swap(list);
            nextUsage.swap(usage);
            nextDamaged.swap(damaged);
            nextLoaded.swap(loaded);
        }
        if (nextLoaded)
            adoptLoaded(*nextLoaded);
        QString listError;
        if (nextList)
            listError = writeList(*nextList, nextDamaged);
        QString usageError;
        if (nextUsage)
            usageError = writeUsage(*nextUsage);
        const QString error = !listError.isEmpty() ? listError : usageError;
        if (nextList || nextUsage)
            QMetaObject::invokeMethod(
                owner, [owner = owner, error] { owner->setSaveError(error); },
                Qt::QueuedConnection);
        if (error.isEmpty())
            continue;
        // Kept for the next save, unless a newer one came meanwhile, and tried again with it:
        // now, when one came during this write (it found the writer busy), otherwise when the
        // next save (or flush) starts the writer, not in a loop against a full disk.
        const QMutexLocker locked(&mutex);
        const bool newerCame = list || usage;
        if (!listError.isEmpty() && list && nextList)
            list->takeChangesFrom(*nextList);
        else if (!listError.isEmpty() && !list)
            list = std::move(nextList);
        if (!listError.isEmpty() && !damaged)
            damaged = std::move(nextDamaged);
        if (!usageError.isEmpty() && !usage)
            usage = nextUsage;
        if (newerCame)
            continue;
        scheduled = false;
        return;
    }
}

namespace {

// Tells one stored form of a download from another without keeping a copy of it.
std::size_t fingerprint(const DownloadSnapshot& s) {
    const auto text = [](const std::optional<QString>& value) {
        return value ? qHash(*value, 1) : 0;
    };
    const auto number = [](const std::optional<qint64>& value) {
        return value ? qHash(*value, 1) : 0;
    };
    std::size_t ranges = 0;
    for (const DownloadSegment& segment : s.segments)
        ranges = qHashMulti(ranges, segment.start, segment.end, segment.received);
    return qHashMulti(
        0x6b7674, s.id, s.url, s.fileName, s.customName, s.status, s.receivedBytes, s.totalBytes,
        s.elapsedMillis, text(s.savedPath), text(s.partialPath), text(s.error), text(s.etag),
        text(s.lastModified), text(s.fileId), number(s.fileSize), number(s.fileModified),
        text(s.referer), text(s.userAgent), text(s.askedBy),
        s.hadCookies ? qHash(*s.hadCookies ? 2 : 1, 1) : 0,
        s.resumable ? qHash(*s.resumable ? 2 : 1, 1) : 0, text(s.addedAt), ranges, text(s.replaces),
        text(s.nameOutcome), text(s.checksum), text(s.computedChecksum), number(s.speedLimitBps));
}

} // namespace

std::optional<QByteArray> DownloadHistoryStore::Writer::encodeReusing(const ListSave& list) {
    // The list mostly keeps its order from one save to the next, so each download is looked
    // for at its old place first, and by its id only when the lists went out of step. A
    // download whose stored form did not change is copied from the text written last.
    QHash<QString, qsizetype> oldPlace;
    const auto previous = [&](qsizetype i, const QString& id) -> qsizetype {
        if (i < written.size() && written.at(i).id == id)
            return i;
        if (oldPlace.isEmpty()) {
            oldPlace.reserve(written.size());
            for (qsizetype j = 0; j < written.size(); ++j)
                oldPlace.insert(written.at(j).id, j);
        }
        return oldPlace.value(id, -1);
    };
    QList<Written> now;
    now.reserve(list.order.size());
    QByteArray json;
    json.reserve(writtenJson.isEmpty() ? list.order.size() * 256 : writtenJson.size() + 4096);
    json += '[';
    for (qsizetype i = 0; i < list.order.size(); ++i) {
        const QString& id = list.order.at(i);
        if (i > 0)
            json += ',';
        const qsizetype at = previous(i, id);
        const auto changed = list.changed.constFind(id);
        if (changed == list.changed.cend() && at < 0)
            return std::nullopt;
        Written entry{
            id, changed == list.changed.cend() ? written.at(at).fingerprint : fingerprint(*changed),
            json.size(), 0};
        if (at >= 0 && written.at(at).fingerprint == entry.fingerprint)
            json.append(writtenJson.constData() + written.at(at).offset, written.at(at).length);
        else
            json += changed->toJson();
        entry.length = json.size() - entry.offset;
        now.append(std::move(entry));
    }
    json += ']';
    writtenJson = json;
    written = std::move(now);
    return json;
}

namespace {
bool isSpace(char c);
qsizetype valueEnd(const QByteArray& text, qsizetype from);
} // namespace

void DownloadHistoryStore::Writer::adoptLoaded(const Loaded& loaded) {
    // Each entry of the array is one download, in the order read; one that did not read would
    // have marked the list damaged, so entries and downloads pair up one by one. A text that
    // does not pair up (it cannot, short of a fault) is simply not reused.
    QList<Written> entries;
    entries.reserve(loaded.snapshots.size());
    const QByteArray& text = loaded.json;
    qsizetype i = 0;
    while (i < text.size() && isSpace(text.at(i)))
        ++i;
    if (i >= text.size() || text.at(i) != '[')
        return;
    ++i;
    for (;;) {
        while (i < text.size() && (isSpace(text.at(i)) || text.at(i) == ','))
            ++i;
        if (i >= text.size() || text.at(i) == ']')
            break;
        const qsizetype end = valueEnd(text, i);
        if (end <= i || text.at(i) != '{' || entries.size() >= loaded.snapshots.size())
            return;
        const DownloadSnapshot& snapshot = loaded.snapshots.at(entries.size());
        entries.append({snapshot.id, fingerprint(snapshot), i, end - i});
        i = end;
    }
    if (entries.size() != loaded.snapshots.size())
        return;
    writtenJson = text;
    written = std::move(entries);
}

QString DownloadHistoryStore::Writer::writeList(const ListSave& list,
                                                std::optional<DamagedCopy>& damagedCopy) {
    if (damagedCopy) {
        if (QString reason = replaceFile(damagedCopy->path, damagedCopy->text); !reason.isEmpty())
            return reason;
        QMetaObject::invokeMethod(
            owner,
            [owner = owner, path = damagedCopy->path, recovered = damagedCopy->recovered] {
                emit owner->listDamaged(path, recovered);
            },
            Qt::QueuedConnection);
        damagedCopy.reset();
    }
    // A list file that is there but could not be read holds downloads this list lacks.
    {
        const QMutexLocker locked(&mutex);
        if (!listUnreadable.isEmpty())
            return listUnreadable;
    }
    QString reason;
    if (list.order.isEmpty()) {
        reason = removeFile(listFile);
    } else if (const std::optional<QByteArray> json = encodeReusing(list)) {
        reason = replaceFile(listFile, *json);
    } else {
        // The file stays as it is until the whole list comes; until then no text is reused,
        // so no later save of changes can pair a new download with an old text of another.
        written.clear();
        writtenJson.clear();
        QMetaObject::invokeMethod(
            owner, [owner = owner] { emit owner->fullListWanted(); }, Qt::QueuedConnection);
        return {};
    }
    if (!reason.isEmpty())
        return reason;
    // Only once the list is safely in its file does the copy in the preference file go.
    if (preferences->contains(QLatin1String(historyKey)))
        return preferences->write({{QLatin1String(historyKey), std::nullopt}});
    return {};
}

QString DownloadHistoryStore::Writer::writeUsage(qint64 bytes) {
    return preferences->write({{QLatin1String(usageKey), QVariant(bytes)}});
}

// --- Reading --------------------------------------------------------------------------------

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// From `from`, inside the saved list's array, to the end of the value that starts there: one
// past its closing bracket for an object or array, or the ',' or ']' that ends any other value.
// -1 when the text ends first. Strings are skipped with their escapes.
qsizetype valueEnd(const QByteArray& text, qsizetype from) {
    int depth = 0;
    bool inString = false;
    for (qsizetype i = from; i < text.size(); ++i) {
        const char c = text.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '{':
        case '[':
            ++depth;
            break;
        case '}':
        case ']':
            if (depth == 0)
                return i;
            if (--depth == 0 && (text.at(from) == '{' || text.at(from) == '['))
                return i + 1;
            break;
        case ',':
            if (depth == 0)
                return i;
            break;
        default:
            break;
        }
    }
    return -1;
}

// What can be taken from a list that does not read as a whole: each complete entry of its
// array that reads on its own, up to where the text ends or stops making sense.
QList<DownloadSnapshot> salvage(const QByteArray& text) {
    QList<DownloadSnapshot> snapshots;
    qsizetype i = 0;
    while (i < text.size() && isSpace(text.at(i)))
        ++i;
    if (i >= text.size() || text.at(i) != '[')
        return snapshots;
    ++i;
    for (;;) {
        while (i < text.size() && (isSpace(text.at(i)) || text.at(i) == ','))
            ++i;
        if (i >= text.size() || text.at(i) == ']')
            break;
        const qsizetype end = valueEnd(text, i);
        if (end < 0)
            break; // cut short inside this entry
        if (text.at(i) == '{') {
            const QJsonDocument entry = QJsonDocument::fromJson(text.mid(i, end - i));
            if (entry.isObject()) {
                if (std::optional<DownloadSnapshot> s = DownloadSnapshot::fromJson(entry.object()))
                    snapshots.append(std::move(*s));
            }
        }
        // Every step moves on, also past a stray closing bracket.
        i = end > i ? end : i + 1;
    }
    return snapshots;
}

// Where a damaged list is kept: beside it, named after the moment it was found.
QString damagedCopyPath(const QString& listFile) {
    const QString base = listFile + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = base;
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = base + QLatin1Char('-') + QString::number(n);
    return path;
}

} // namespace

DownloadHistoryStore::ReadList DownloadHistoryStore::read(const QByteArray& json) {
    ReadList result;
    if (json.isEmpty())
        return result;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        result.damaged = true;
        result.snapshots = salvage(json);
        return result;
    }
    const QJsonArray array = document.array();
    result.snapshots.reserve(array.size());
    for (const QJsonValue& element : array) {
        std::optional<DownloadSnapshot> snapshot;
        if (element.isObject())
            snapshot = DownloadSnapshot::fromJson(element.toObject());
        if (snapshot)
            result.snapshots.append(std::move(*snapshot));
        else
            result.damaged = true;
    }
    return result;
}

QList<DownloadSnapshot> DownloadHistoryStore::parse(const QString& text) {
    return read(text.toUtf8()).snapshots;
}

QList<DownloadSnapshot> DownloadHistoryStore::parse(const QByteArray& json) {
    return read(json).snapshots;
}

QByteArray DownloadHistoryStore::encode(const QList<DownloadSnapshot>& snapshots) {
    QByteArray json;
    json.reserve(snapshots.size() * 256 + 2);
    json += '[';
    for (qsizetype i = 0; i < snapshots.size(); ++i) {
        if (i > 0)
            json += ',';
        json += snapshots.at(i).toJson();
    }
    json += ']';
    return json;
}

// --- The store ------------------------------------------------------------------------------

DownloadHistoryStore::DownloadHistoryStore(PreferenceLocation location, QObject* parent)
    : QObject(parent), m_location(std::move(location)), m_writer(std::make_shared<Writer>()),
      m_pool(std::make_unique<QThreadPool>()) {
    m_writer->owner = this;
    m_pool->setMaxThreadCount(1);
    // The thread stays for the next save rather than being started anew for each.
    m_pool->setExpiryTimeout(-1);
}

DownloadHistoryStore::~DownloadHistoryStore() {
    flush();
}

PreferenceFile& DownloadHistoryStore::preferences() {
    if (!m_preferences) {
        m_preferences = PreferenceFile::open(m_location);
        m_writer->preferences = m_preferences;
    }
    return *m_preferences;
}

void DownloadHistoryStore::setSaveError(const QString& reason) {
    // Told once: the same failure again changes nothing, a write that works clears it.
    if (reason == m_saveError)
        return;
    m_saveError = reason;
    emit saveErrorChanged();
}

QString DownloadHistoryStore::listFile(const QString& preferenceFile) {
    const QFileInfo info(preferenceFile);
    return info.dir().filePath(info.completeBaseName() + QLatin1Char('.') +
                               QLatin1String(historyKey) + QLatin1String(".json"));
}

QString DownloadHistoryStore::listFile() const {
    if (m_writer->listFile.isEmpty())
        m_writer->listFile = listFile(m_location.fileName());
    return m_writer->listFile;
}

bool DownloadHistoryStore::flush() {
    // What failed is tried once more: before the application ends, or before a load reads the
    // files back.
    emit flushing();
    bool pending = false;
    {
        const QMutexLocker locked(&m_writer->mutex);
        pending = !m_writer->scheduled && m_writer->hasPending();
        m_writer->hurry = true;
        m_writer->wake.wakeAll();
    }
    if (pending)
        startWriting();
    m_pool->waitForDone();
    // What failed is kept for the next write.
    const QMutexLocker locked(&m_writer->mutex);
    m_writer->hurry = false;
    return !m_writer->list && !m_writer->damaged;
}

void DownloadHistoryStore::startWriting() {
    listFile();    // known before the writing thread needs it
    preferences(); // opened here, on the store's thread
    {
        const QMutexLocker locked(&m_writer->mutex);
        if (m_writer->scheduled)
            return;
        m_writer->scheduled = true;
    }
    m_pool->start([writer = m_writer] { writer->writePending(); });
}

QCoro::Task<QList<DownloadSnapshot>> DownloadHistoryStore::load() {
    flush(); // a save still under way is read back as saved
    // Read now; after the wait only the local copy is used, so the store may go.
    const PreferenceFile& prefs = preferences(); // carries an earlier version's store over
    const QString path = listFile();
    QByteArray json;
    bool fromPreferences = false;
    bool cutShort = false;
    QString unreadable;
    switch (FileRead file = readWholeFile(path); file.outcome) {
    case FileRead::Outcome::Absent:
        json = prefs.value(QLatin1String(historyKey)).toString().toUtf8();
        fromPreferences = !json.isEmpty();
        break;
    case FileRead::Outcome::Read:
        json = std::move(file.bytes);
        break;
    case FileRead::Outcome::Short:
        // Read as far as it goes and kept aside as a damaged list is.
        json = std::move(file.bytes);
        cutShort = true;
        break;
    case FileRead::Outcome::Unreadable:
        unreadable = QStringLiteral("the saved list of downloads %1 could not be read (%2); it is "
                                    "left as it is until KVT can read it at a later start")
                         .arg(QDir::toNativeSeparators(path), file.reason);
        break;
    }
    if (!unreadable.isEmpty()) {
        {
            const QMutexLocker locked(&m_writer->mutex);
            m_writer->listUnreadable = unreadable;
        }
        // Told once, as a save that fails is.
        setSaveError(unreadable);
        co_await nextTick();
        co_return QList<DownloadSnapshot>();
    }
    const QPointer<DownloadHistoryStore> self(this);
    // Parsed on the store's own thread: a long list takes a good part of a start-up to read,
    // and the window meanwhile draws and answers. (Nothing else runs there now: flush() above
    // waited for the writes.)
    auto parsed = std::make_shared<QPromise<ReadList>>();
    QFuture<ReadList> parsing = parsed->future();
    parsed->start();
    m_pool->start([parsed, json] {
        parsed->addResult(read(json));
        parsed->finish();
    });
    ReadList list = co_await parsing;
    list.damaged = list.damaged || cutShort;
    if (self) {
        {
            const QMutexLocker locked(&m_writer->mutex);
            if (list.damaged)
                m_writer->damaged =
                    Writer::DamagedCopy{damagedCopyPath(path), json, int(list.snapshots.size())};
            // A damaged list is replaced by what could be read of it at once, and a list in
            // the preference file moves to its own file; any other list is only encoded ahead.
            if (list.damaged || fromPreferences) {
                if (!m_writer->list)
                    m_writer->list = ListSave::whole(list.snapshots);
            } else if (!list.snapshots.isEmpty()) {
                m_writer->loaded = Writer::Loaded{json, list.snapshots};
            }
        }
        if (list.damaged || fromPreferences || !list.snapshots.isEmpty())
            startWriting();
    }
    co_return std::move(list.snapshots);
}

QCoro::Task<> DownloadHistoryStore::save(QList<DownloadSnapshot> snapshots) {
    return saveChanges(ListSave::whole(snapshots));
}

QCoro::Task<> DownloadHistoryStore::saveChanges(ListSave list) {
    {
        const QMutexLocker locked(&m_writer->mutex);
        // What changed in a list still waiting to be written (or whose write failed) goes
        // with this one.
        if (m_writer->list)
            list.takeChangesFrom(*m_writer->list);
        m_writer->list = std::move(list);
    }
    startWriting();
    emit listSaved();
    co_await nextTick();
}

QCoro::Task<qint64> DownloadHistoryStore::loadUsage() {
    flush();
    const QVariant value = preferences().value(QLatin1String(usageKey));
    co_await nextTick();
    bool ok = false;
    const qint64 bytes = value.toLongLong(&ok);
    co_return ok ? std::max<qint64>(bytes, 0) : 0;
}

QCoro::Task<> DownloadHistoryStore::saveUsage(qint64 bytes) {
    {
        const QMutexLocker locked(&m_writer->mutex);
        m_writer->usage = std::max<qint64>(bytes, 0);
    }
    startWriting();
    co_await nextTick();
}

} // namespace kvt
