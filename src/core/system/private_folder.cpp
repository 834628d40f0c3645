#include "core/system/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kvt {

#ifdef Q_OS_WIN

QString checkPrivateFolder(const QString& path) {
    const QFileInfo info(path);
    if (!info.isDir() || info.isSymLink())
        return QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(path));
    return {};
}

PrivateFolder privateFolder() {
    // GetTempPath gives the folder under the user's own profile (%LOCALAPPDATA%\Temp).
    const QString temp = QDir::tempPath();
    const QString error = checkPrivateFolder(temp);
    if (!error.isEmpty())
        return {{}, error};
    return {temp, {}};
}

#else

QString checkPrivateFolder(const QString& path) {
    struct stat info {};
    // lstat: a link planted in place of the folder is refused, not followed.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder").arg(path);
    if (info.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user").arg(path);
    if ((info.st_mode & 077) != 0)
        return QStringLiteral("%1 is open to other users (mode %2)")
            .arg(path, QString::number(info.st_mode & 0777, 8));
    return {};
}

PrivateFolder privateFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString runtimeError;
    if (!runtime.isEmpty()) {
        runtimeError = checkPrivateFolder(runtime);
        if (runtimeError.isEmpty())
            return {QDir::cleanPath(runtime), {}};
    }
    // No usable runtime folder (a bare session, a service): one of our own in the temporary
    // folder. mkdir fails on anything already there, which is then taken only if it is ours and
    // closed to others.
    const QString own = QDir(QDir::tempPath()).filePath(QStringLiteral("kvt-%1").arg(::geteuid()));
    if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST)
        return {{},
                QStringLiteral("%1: %2").arg(own, QString::fromLocal8Bit(std::strerror(errno)))};
    const QString ownError = checkPrivateFolder(own);
    if (!ownError.isEmpty())
        return {{},
                runtimeError.isEmpty() ? ownError : runtimeError + QStringLiteral("; ") + ownError};
    return {own, {}};
}

#endif

} // namespace kvt
