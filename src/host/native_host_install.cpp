/*
 * Builds the browser native-messaging manifest for the host program and installs it for the
 * current user. nativeHostManifest produces the JSON text. writeNativeHostManifest stores that
 * text in a folder unless the same bytes are already there. registerNativeHost picks the places:
 * each existing browser configuration folder off Windows, or one data folder that per-browser
 * registry keys point to on Windows. Failures come back as text, not exceptions.
 */
#include "host/native_host_install.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include "host/windows/win_host.h"
#endif

namespace kvt::host {

namespace {

const QString hostName = QStringLiteral(KVT_NATIVE_HOST_NAME);

} // namespace

QByteArray nativeHostManifest(const QString& hostProgram) {
    const QJsonObject manifest{
        {QLatin1StringView("name"), hostName},
        {QLatin1StringView("description"), QStringLiteral("KVT download manager")},
        {QLatin1StringView("path"), QDir::toNativeSeparators(hostProgram)},
        {QLatin1StringView("type"), QStringLiteral("stdio")},
        {QLatin1StringView("allowed_origins"),
         QJsonArray{
             QStringLiteral("chrome-extension://%1/").arg(QLatin1StringView(KVT_EXTENSION_ID))}},
    };
    // The same hostProgram always yields the same bytes, so writeNativeHostManifest can compare
    // them with the file on disk.
    return QJsonDocument(manifest).toJson(QJsonDocument::Indented);
}

QString writeNativeHostManifest(const QString& folder, const QString& hostProgram) {
    const QByteArray text = nativeHostManifest(hostProgram);
    const QString path = QDir(folder).filePath(hostName + QStringLiteral(".json"));
    QFile current(path);
    // A file with identical bytes is left untouched. A missing or unreadable file falls through to
    // a fresh write.
    if (current.open(QIODevice::ReadOnly) && current.readAll() == text)
        return {};
    current.close();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(folder));
    // QSaveFile replaces path only on commit, so a failed or short write leaves any previous
    // manifest in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return QStringLiteral("cannot write %1: %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    return {};
}

QString nativeHostProgram() {
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("kvt-native-host.exe");
#else
    const QString name = QStringLiteral("kvt-native-host");
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

QStringList registerNativeHost(const QString& hostProgram) {
    QStringList problems;
    // Without the program nothing is written anywhere, and the result holds this single problem.
    if (!QFileInfo(hostProgram).isExecutable())
        return {QStringLiteral("%1 is missing").arg(QDir::toNativeSeparators(hostProgram))};
#ifdef Q_OS_WIN
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (QString error = writeNativeHostManifest(folder, hostProgram); !error.isEmpty())
        return {error};
    // Rebuilt the same way writeNativeHostManifest names its file, so every registry value points
    // at the manifest just written.
    const std::wstring manifest =
        QDir::toNativeSeparators(QDir(folder).filePath(hostName + QStringLiteral(".json")))
            .toStdWString();
    for (const char* browser :
         {"Software\\Google\\Chrome", "Software\\Chromium", "Software\\Microsoft\\Edge"}) {
        const std::wstring key = QStringLiteral("%1\\NativeMessagingHosts\\%2")
                                     .arg(QLatin1StringView(browser), hostName)
                                     .toStdWString();
        // Each browser is tried independently; a failed key is reported and the remaining browsers
        // are still registered.
        if (!win::registerNativeMessagingHost(key.c_str(), manifest.c_str()))
            problems.append(
                QStringLiteral("cannot write HKCU\\%1").arg(QString::fromStdWString(key)));
    }
#else
    // Only where the browser keeps its configuration: a folder of a browser that was never
    // started would only clutter the user's configuration.
    const QDir config(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    for (const char* browser : {"chromium", "google-chrome"}) {
        // A browser whose configuration folder is absent is skipped silently.
        if (!config.exists(QLatin1StringView(browser)))
            continue;
        const QString folder =
            config.filePath(QLatin1StringView(browser) + QStringLiteral("/NativeMessagingHosts"));
        if (QString error = writeNativeHostManifest(folder, hostProgram); !error.isEmpty())
            problems.append(error);
    }
#endif
    // Empty means nothing failed, including the case where no browser folder existed and nothing
    // was written.
    return problems;
}

} // namespace kvt::host
