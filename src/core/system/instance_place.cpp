#include "core/system/instance_place.h"

#include "core/settings/preference_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace kvt {

namespace {

QString userName() {
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        name = qEnvironmentVariable("USERNAME");
    return name;
}

} // namespace

QString defaultInstanceKey() {
    const QString store = PreferenceLocation().fileName();
    const QString identity = userName() + QLatin1Char('\n') +
                             QStandardPaths::writableLocation(QStandardPaths::HomeLocation) +
                             QLatin1Char('\n') + store;
    const QByteArray hash =
        QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("kvt-") + QString::fromLatin1(hash);
}

InstancePlace instancePlace(const QString& key) {
    const PrivateFolder folder = privateFolder();
    if (!folder.isValid())
        return {{}, {}, folder.error, {}};
    const QDir dir(folder.path);
    InstancePlace place;
    place.lockPath = dir.filePath(key + QStringLiteral(".lock"));
#ifdef Q_OS_WIN
    // Pipe names are machine-wide: the session keeps two sessions of one user apart, and the
    // peer check keeps other users out.
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session))
        session = 0;
    place.serverName = key + QStringLiteral("-s%1").arg(session);
    place.nativeChannelName = key + QStringLiteral("-native-s%1").arg(session);
#else
    // A full path puts the socket in the private folder instead of the shared temporary folder.
    place.serverName = dir.filePath(key + QStringLiteral(".socket"));
    place.nativeChannelName = dir.filePath(key + QStringLiteral(".native.socket"));
#endif
    return place;
}

} // namespace kvt
