// The saved list: what is written of each download, when, and how it is read back.
#include "core/downloads/download_manager.h"

#include "core/downloads/download_task.h"
#include "core/util/format.h"

#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <iterator>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kvt {

namespace {

// The shortest time between two saves of the list while downloads keep changing it.
constexpr std::chrono::milliseconds saveGap(100);

// The date a download was added, as ISO 8601 UTC ("2026-12-17T08:03:00Z"), exactly as
// QDateTime::toString(Qt::ISODate) writes it. Every save writes it for every download, and Qt's
// own formatting of it cost an eighth of a run of short downloads.
QString isoUtc(const QDateTime& when) {
    const QDateTime utc = when.toUTC();
    const QDate date = utc.date();
    const QTime time = utc.time();
    if (date.year() < 0 || date.year() > 9999)
        return utc.toString(Qt::ISODate);
    char text[24];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", date.year(), date.month(),
                  date.day(), time.hour(), time.minute(), time.second());
    return QString::fromLatin1(text);
}

// Reads back what isoUtc wrote without Qt's general date parser, which a start-up would run
// for every download; any other form (an edited list) goes to Qt's.
QDateTime fromIsoUtc(const QString& text) {
    const auto digits = [&](int from, int count) {
        int value = 0;
        for (int i = from; i < from + count; ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    if (text.size() == 20 && text.at(4) == u'-' && text.at(7) == u'-' && text.at(10) == u'T' &&
        text.at(13) == u':' && text.at(16) == u':' && text.at(19) == u'Z') {
        const int parts[] = {digits(0, 4),  digits(5, 2),  digits(8, 2),
                             digits(11, 2), digits(14, 2), digits(17, 2)};
        const QDate date(parts[0], parts[1], parts[2]);
        const QTime time(parts[3], parts[4], parts[5]);
        if (std::all_of(std::begin(parts), std::end(parts), [](int p) { return p >= 0; }) &&
            date.isValid() && time.isValid())
            return QDateTime(date, time, Qt::UTC);
    }
    return QDateTime::fromString(text, Qt::ISODate);
}

} // namespace

DownloadSnapshot DownloadManager::snapshot(const DownloadItem& item) const {
    DownloadSnapshot s;
    s.id = item.id();
    s.url = item.url();
    s.fileName = item.fileName();
    s.customName = item.customName();
    // A download waiting for a free place or for its next attempt starts by itself only while
    // KVT runs: the next start finds it paused, as it finds one that was running, and as a
    // pause of that wait would leave it (without the error it waits to get past).
    const bool waiting = item.waiting();
    s.status = waiting ? DownloadStatus::text(Status::Paused) : item.statusText();
    s.receivedBytes = item.receivedBytes();
    s.totalBytes = item.totalBytes();
    s.elapsedMillis = item.elapsedMillis();
    s.savedPath = item.savedPath();
    s.partialPath = item.partialPath();
    s.error = waiting ? std::nullopt : item.error();
    s.etag = item.etag();
    s.lastModified = item.lastModified();
    s.referer = item.referer();
    s.userAgent = item.userAgent();
    s.askedBy = item.askedBy();
    if (item.hadCookies())
        s.hadCookies = true;
    s.resumable = item.resumable();
    if (item.addedAt().isValid())
        s.addedAt = isoUtc(item.addedAt());
    if (item.speedLimit() > 0)
        s.speedLimitBps = item.speedLimit();
    s.segments = item.segments();
    s.replaces = item.replaces();
    if (item.nameOutcome() == DownloadItem::Skipped)
        s.nameOutcome = QStringLiteral("skipped");
    else if (item.nameOutcome() == DownloadItem::AlreadyDownloaded)
        s.nameOutcome = QStringLiteral("alreadyDownloaded");
    if (const auto& checksum = item.expectedChecksum())
        s.checksum = checksum->text();
    s.computedChecksum = item.computedChecksum();
    if (const auto& identity = item.fileIdentity()) {
        s.fileId = identity->fileId;
        if (identity->size >= 0) {
            s.fileSize = identity->size;
            s.fileModified = identity->modifiedMs;
        }
    }
    return s;
}

void DownloadManager::persist() {
    if (m_listLoaded && !m_saveQueued) {
        m_saveQueued = true;
        // Many changes in one turn of the event loop (a bulk operation over thousands of
        // downloads) save the list once, at the end of the turn, as it is then. A change soon
        // after the last save waits until saveGap has passed since it: a run of short downloads
        // changes state every few milliseconds, and each save copies every download, so their
        // changes go together, a few times a second. A change after a quiet moment (a link
        // added) is saved at once; a flush of the store (at exit) takes a waiting save along.
        const qint64 since = m_sinceSave.isValid() ? m_sinceSave.elapsed() : saveGap.count();
        if (since >= saveGap.count())
            QMetaObject::invokeMethod(this, &DownloadManager::saveNow, Qt::QueuedConnection);
        else
            QTimer::singleShot(saveGap.count() - since, this, &DownloadManager::saveNow);
    }
    if (m_usedBytes != m_lastSavedUsage)
        saveUsage(true);
}

void DownloadManager::saveNow() {
    // Until restore has read the saved list, saving would overwrite it.
    if (!m_saveQueued || !m_listLoaded)
        return;
    m_saveQueued = false;
    m_sinceSave.start();
    // A download that did not change since the last save is handed over by its id alone, and
    // the store writes the text it wrote for it then: a save of a long list reads only the
    // downloads that changed. One that runs changes by the clock (its time spent).
    const bool all = std::exchange(m_saveAll, false);
    ListSave list;
    list.order.reserve(m_items.size());
    for (DownloadItem* item : m_items) {
        list.order.append(item->id());
        if (!all && item->savedRevision() == item->revision() && !item->runStartedAt()) {
#ifndef NDEBUG
            // Any change of what is saved must move the item's revision on.
            Q_ASSERT_X(
                snapshot(*item) == m_lastSaved.value(item->id()), "saveNow",
                qPrintable(QStringLiteral("%1 changed without a new revision").arg(item->id())));
#endif
            continue;
        }
        const DownloadSnapshot now = snapshot(*item);
        list.changed.insert(item->id(), now);
        item->setSavedRevision(item->revision());
#ifndef NDEBUG
        m_lastSaved.insert(item->id(), now);
#endif
    }
    m_history->saveChanges(std::move(list));
}

void DownloadManager::saveAll() {
    m_saveAll = true;
    persist();
}

Status DownloadManager::restoredStatus(const QString& text) {
    if (text == QLatin1String("completed"))
        return Status::Completed;
    if (text == QLatin1String("failed"))
        return Status::Failed;
    if (text == QLatin1String("queued"))
        return Status::Queued;
    // A download that was running when the application ended comes back paused.
    return Status::Paused;
}

QCoro::Task<> DownloadManager::restore() {
    if (m_restored || m_disposed)
        co_return;
    m_restored = true;
    QPointer<DownloadManager> self(this);

    const qint64 usage = co_await m_history->loadUsage();
    if (!self)
        co_return;
    m_usedBytes = usage;
    m_lastSavedUsage = usage;
    m_usageLoaded = true;
    if (m_disposed)
        co_return;

    const QList<DownloadSnapshot> snapshots = co_await m_history->load();
    if (!self || m_disposed)
        co_return;
    m_listLoaded = true;
    if (snapshots.isEmpty()) {
        // Keep what was added meanwhile, and save it now that saving is safe.
        if (!m_items.isEmpty())
            persist();
        co_return;
    }

    // Downloads added before the saved list arrived give way to it.
    for (DownloadItem* item : std::exchange(m_items, {})) {
        if (const TaskPtr task = m_tasks.take(item->id())) {
            cancelWait(*task);
            interrupt(*task, Interruption::Dispose);
            if (task->sink)
                closeLater(*task, std::exchange(task->sink, {}), false);
        }
        item->dispose();
        item->deleteLater();
    }

    qint64 largestId = -1;
    for (const DownloadSnapshot& s : snapshots) {
        DownloadItem::Fields fields;
        fields.id = s.id;
        fields.url = s.url;
        // A name the folder has not given yet is cleaned as a new download's is (lists saved by
        // earlier versions kept what the page sent).
        fields.fileName = s.partialPath || s.savedPath ? s.fileName : sanitize(s.fileName);
        fields.customName = s.customName;
        fields.status = restoredStatus(s.status);
        fields.receivedBytes = s.receivedBytes;
        fields.totalBytes = s.totalBytes;
        fields.savedPath = s.savedPath;
        fields.partialPath = s.partialPath;
        fields.error = s.error;
        fields.accumulatedElapsed = std::chrono::milliseconds(s.elapsedMillis);
        fields.etag = s.etag;
        fields.lastModified = s.lastModified;
        fields.referer = s.referer;
        fields.userAgent = s.userAgent;
        fields.askedBy = s.askedBy;
        fields.linkedFrom = s.askedBy;
        fields.hadCookies = s.hadCookies.value_or(false);
        fields.resumable = s.resumable;
        if (s.addedAt)
            fields.addedAt = fromIsoUtc(*s.addedAt);
        // A cap that is not above 0 is none.
        fields.speedLimit = std::max<qint64>(s.speedLimitBps.value_or(0), 0);
        fields.segments = s.segments;
        fields.replaces = s.replaces;
        if (s.nameOutcome == QLatin1String("skipped"))
            fields.nameOutcome = DownloadItem::Skipped;
        else if (s.nameOutcome == QLatin1String("alreadyDownloaded"))
            fields.nameOutcome = DownloadItem::AlreadyDownloaded;
        // A checksum that no longer reads as one (a list edited by hand) is left out; the
        // download itself stays.
        if (s.checksum) {
            const auto checksum = parseChecksum(*s.checksum);
            if (const Checksum* valid = std::get_if<Checksum>(&checksum)) {
                fields.expectedChecksum = *valid;
                fields.computedChecksum = s.computedChecksum;
            }
        }
        if (s.fileId || s.fileSize) {
            FileIdentity identity;
            identity.fileId = s.fileId.value_or(QString());
            identity.size = s.fileSize.value_or(-1);
            identity.modifiedMs = s.fileModified.value_or(-1);
            fields.fileIdentity = identity;
        }
        auto* item = new DownloadItem(std::move(fields), m_options.clock, this);
        m_items.append(item);
        // As the file has it, so its text there stands until it changes. One whose saved form
        // reads back differently (a run that was cut off, an older list) is written anew.
        if (snapshot(*item) == s) {
            item->setSavedRevision(item->revision());
#ifndef NDEBUG
            m_lastSaved.insert(s.id, s);
#endif
        }

        QString number = s.id;
        if (const qsizetype at = number.indexOf(QLatin1String("dl-")); at >= 0)
            number.remove(at, 3);
        bool ok = false;
        const qint64 n = number.toLongLong(&ok);
        if (ok && n >= 0)
            largestId = std::max(largestId, n);
    }
    m_nextId = largestId + 1;
    emit listReset();
    notify();
#if defined(__GLIBC__)
    // Reading a long list parses megabytes of text that are free again now; glibc keeps freed
    // memory in the process unless asked to hand it back.
    malloc_trim(0);
#endif
}

} // namespace kvt
