#include "core/settings/whole_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <unistd.h>
#endif

namespace kvt {

namespace {

// QSaveFile::commit() syncs the new file to disk but does not look at the result, so a file
// the disk could not take would still replace the old one. Synced here first, and checked.
QString syncToDisk([[maybe_unused]] QFileDevice& file) {
#if defined(Q_OS_UNIX)
    while (::fsync(file.handle()) != 0) {
        if (errno != EINTR)
            return QString::fromLocal8Bit(std::strerror(errno));
    }
#endif
    return {};
}

} // namespace

FileRead readWholeFile(const QString& path) {
    FileRead read;
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.outcome = FileRead::Outcome::Unreadable;
        read.reason = file.errorString();
        return read;
    }
    const qint64 size = file.size();
    read.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        read.outcome = FileRead::Outcome::Unreadable;
        read.reason = file.errorString();
        read.bytes.clear();
        return read;
    }
    read.outcome = read.bytes.size() < size ? FileRead::Outcome::Short : FileRead::Outcome::Read;
    return read;
}

QString replaceFile(const QString& path, const QByteArray& contents) {
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(folder));

    QSaveFile file(path);
    // Unbuffered: a write that does not fit fails at once. Buffered, a small file would only be
    // written while QSaveFile closes it, and a failure there goes unnoticed: the old file would
    // be replaced by an empty one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    // Before anything is written, so no other user can read the new file at any moment.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    for (qint64 done = 0; done < contents.size();) {
        const qint64 written = file.write(contents.constData() + done, contents.size() - done);
        if (written <= 0) {
            // A short write is followed by one that fails and names the reason.
            const QString reason = file.errorString();
            file.cancelWriting();
            return reason;
        }
        done += written;
    }
    // Readers that keep what they read and read again only when the size or the time of the
    // last change differ (QSettings does) must see every new version, even within one
    // millisecond of the last.
    const QDateTime previous = target.lastModified();
    if (previous.isValid() && QDateTime::currentDateTimeUtc() <= previous)
        file.setFileTime(previous.addMSecs(1), QFileDevice::FileModificationTime);
    if (const QString reason = syncToDisk(file); !reason.isEmpty()) {
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

QString removeFile(const QString& path) {
    QFile file(path);
    if (!file.exists() || file.remove())
        return {};
    return file.errorString();
}

} // namespace kvt
