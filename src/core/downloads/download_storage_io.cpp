#include "core/downloads/download_storage_io.h"

#include "core/util/async.h"
#include "core/util/format.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <QCoroDBusPendingCall>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(Q_OS_WIN)
#include "core/system/windows/file_sync_win.h"
#endif

#include <cerrno>
#include <cstring>

namespace kvt {

namespace {

QString joinPath(const QString& folder, const QString& name) {
    return QDir::toNativeSeparators(QDir(folder).filePath(name));
}

QString fileError(const QString& what, const QString& path, const QString& reason) {
    return QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(path), reason);
}

} // namespace

// --- FileDownloadSink ---------------------------------------------------------------

FileDownloadSink::FileDownloadSink(std::unique_ptr<QFile> file)
    : m_file(std::move(file)), m_path(QDir::toNativeSeparators(m_file->fileName())) {}

std::shared_ptr<FileDownloadSink> FileDownloadSink::failed(QString error) {
    std::shared_ptr<FileDownloadSink> sink(new FileDownloadSink());
    sink->m_error = std::move(error);
    sink->m_closed = true;
    return sink;
}

FileDownloadSink::~FileDownloadSink() = default;

void FileDownloadSink::write(const QByteArray& chunk) {
    if (m_closed || m_error)
        return;
    // A nearly full disk takes part of a write and says nothing; only the next write learns
    // why. So the rest is written again until all of it is in, or the system says no.
    const char* data = chunk.constData();
    qint64 left = chunk.size();
    while (left > 0) {
        const qint64 written = m_file->write(data, left);
        if (written <= 0) {
            m_error = fileError(QStringLiteral("Cannot write to"), m_path, failureReason());
            return;
        }
        data += written;
        left -= written;
    }
}

QString FileDownloadSink::failureReason() {
    // A buffered write that found its buffer only partly taken reports no reason of its own
    // ("Unknown error"); flushing the buffer again meets the system's refusal and names it
    // ("No space left on device").
    if (m_file->error() != QFileDevice::ResourceError)
        m_file->flush();
    return m_file->errorString();
}

QCoro::Task<QString> FileDownloadSink::close() {
    if (!m_closed) {
        m_closed = true;
        if (!m_file->flush() && !m_error)
            m_error = fileError(QStringLiteral("Cannot write to"), m_path, m_file->errorString());
        co_await nextTick();
        m_file->close();
        if (m_file->error() != QFileDevice::NoError && !m_error)
            m_error = fileError(QStringLiteral("Cannot close"), m_path, m_file->errorString());
    }
    co_return m_path;
}

QCoro::Task<> FileDownloadSink::abort() {
    if (m_closed)
        co_return;
    m_closed = true;
    m_file->flush(); // a failed flush does not matter: the file goes
    co_await nextTick();
    m_file->close();
    if (QFile::exists(m_file->fileName()))
        QFile::remove(m_file->fileName());
}

QString FileDownloadSink::path() const {
    return m_path;
}

// --- Storage operations ---------------------------------------------------------------

QString uniqueName(const QString& name, const QString& folder) {
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    QString candidate = name;
    for (int n = 1; QFileInfo::exists(QDir(folder).filePath(candidate)); ++n)
        candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(extension);
    return candidate;
}

QString standardDownloadFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

QCoro::Task<std::shared_ptr<DownloadSink>> openDownloadSink(QString fileName,
                                                            std::optional<QString> directory,
                                                            std::optional<QString> path,
                                                            bool append) {
    co_await nextTick();
    QString knownPath;
    if (path)
        knownPath = path->trimmed();
    if (!knownPath.isEmpty()) {
        // A known partial file keeps its name, wherever it is.
        const QString parent = QFileInfo(knownPath).absolutePath();
        if (!QDir().mkpath(parent))
            co_return FileDownloadSink::failed(
                fileError(QStringLiteral("Cannot create the folder"), parent,
                          QStringLiteral("the path is not writable")));
        auto file = std::make_unique<QFile>(knownPath);
        const auto mode = append ? QIODevice::WriteOnly | QIODevice::Append
                                 : QIODevice::WriteOnly | QIODevice::Truncate;
        if (!file->open(mode))
            co_return FileDownloadSink::failed(
                fileError(QStringLiteral("Cannot open"), knownPath, file->errorString()));
        co_return std::make_shared<FileDownloadSink>(std::move(file));
    }

    QString folder;
    if (directory)
        folder = directory->trimmed();
    if (folder.isEmpty())
        folder = standardDownloadFolder();
    if (folder.isEmpty())
        co_return std::shared_ptr<DownloadSink>();
    if (!QDir().mkpath(folder))
        co_return FileDownloadSink::failed(fileError(QStringLiteral("Cannot create the folder"),
                                                     folder,
                                                     QStringLiteral("the path is not writable")));

    const QString name = sanitize(fileName);
    if (append) {
        auto file = std::make_unique<QFile>(joinPath(folder, name));
        if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
            co_return FileDownloadSink::failed(
                fileError(QStringLiteral("Cannot open"), file->fileName(), file->errorString()));
        co_return std::make_shared<FileDownloadSink>(std::move(file));
    }

    // Create the file at once with NewOnly, so that the name is ours the moment it is
    // chosen; when another run or program took it in between, take the next free name.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        auto file = std::make_unique<QFile>(joinPath(folder, uniqueName(name, folder)));
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            co_return std::make_shared<FileDownloadSink>(std::move(file));
        if (!file->exists())
            co_return FileDownloadSink::failed(
                fileError(QStringLiteral("Cannot create"), file->fileName(), file->errorString()));
    }
    co_return FileDownloadSink::failed(fileError(QStringLiteral("Cannot create"),
                                                 joinPath(folder, name),
                                                 QStringLiteral("no free file name")));
}

QCoro::Task<bool> revealDownload(QString path) {
    co_await nextTick();
    const QFileInfo info(path);
    if (!info.exists())
        co_return false;
#if defined(Q_OS_WIN)
    // explorer wants the path quoted right after the comma, so the argument is passed as is.
    QProcess explorer;
    explorer.setProgram(QStringLiteral("explorer"));
    explorer.setNativeArguments(
        QStringLiteral("/select,\"%1\"").arg(QDir::toNativeSeparators(info.absoluteFilePath())));
    co_return explorer.startDetached();
#else
    // Ask the desktop's file manager to show the file selected; open the folder where
    // no file manager offers that.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
        const QDBusMessage reply = co_await bus.asyncCall(call, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            co_return true;
    }
    co_return QProcess::startDetached(QStringLiteral("xdg-open"), {info.absolutePath()});
#endif
}

QCoro::Task<qint64> downloadFileSize(QString path) {
    co_await nextTick();
    const QFileInfo info(path);
    co_return info.isFile() ? info.size() : 0;
}

bool isSameFile(const FileIdentity& recorded, const std::optional<FileIdentity>& now) {
    if (!now)
        return false;
    // The file system's id decides where there is one: the file may have grown or shrunk
    // (a run that ended without saving its count, an edit), but it is still this download's.
    if (!recorded.fileId.isEmpty() && !now->fileId.isEmpty())
        return recorded.fileId == now->fileId;
    // Otherwise, recorded when the download closed it: any change since means another file.
    if (recorded.size >= 0)
        return recorded.size == now->size && recorded.modifiedMs == now->modifiedMs;
    return true;
}

QCoro::Task<std::optional<FileIdentity>> identifyDownload(QString path) {
    co_await nextTick();
    const QFileInfo info(path);
    if (!info.isFile())
        co_return std::nullopt;
    FileIdentity identity;
    QStringList parts;
#if defined(Q_OS_UNIX)
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0)
        parts << QString::number(status.st_dev) << QString::number(status.st_ino);
#endif
    // A file that takes over a deleted one's number still has its own creation time.
    if (const QDateTime born = info.birthTime(); born.isValid())
        parts << QString::number(born.toMSecsSinceEpoch());
    identity.fileId = parts.join(u':');
    identity.size = info.size();
    identity.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    co_return identity;
}

QCoro::Task<bool> deleteDownload(QString path) {
    co_await nextTick();
    if (!QFileInfo(path).isFile())
        co_return false;
    co_return QFile::remove(path);
}

QString syncFileData(int descriptor) {
#if defined(Q_OS_WIN)
    if (const int failure = win::commitFileData(descriptor); failure != 0)
        return QString::fromLocal8Bit(std::strerror(failure));
#else
    while (::fdatasync(descriptor) != 0) {
        if (errno != EINTR)
            return QString::fromLocal8Bit(std::strerror(errno));
    }
#endif
    return {};
}

QCoro::Task<bool> trashDownload(QString path) {
    co_await nextTick();
    if (!QFileInfo(path).isFile())
        co_return false;
    co_return QFile::moveToTrash(path);
}

StorageOps StorageOps::defaults() {
    return {openDownloadSink, revealDownload, downloadFileSize, deleteDownload,
            identifyDownload, syncFileData,   trashDownload};
}

} // namespace kvt
