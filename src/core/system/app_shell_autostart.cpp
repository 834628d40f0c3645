/*
 * Keeps the application's start-at-login registration in step with a single flag. On Windows it
 * compares, then sets or removes, a value under the user's Run key. Elsewhere it builds a desktop
 * entry whose Exec argument execArgument quotes and escapes, and writes it at the path
 * autostartEntryPath derives from XDG_CONFIG_HOME. Both branches read the current state first and
 * write nothing when it already matches. They report failure as a text, not a code.
 */
#include "core/system/app_shell_autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

#include <algorithm>

namespace kvt {

namespace {

// An argument of a desktop entry's Exec key: quoted when it holds anything but plain characters,
// with the quoting's own characters escaped, then escaped again as the string value it is in.
QString execArgument(const QString& argument) {
    // Percent signs are doubled first, whether or not the argument ends up quoted, so a literal %
    // is never read as a field code such as %f.
    QString text = argument;
    text.replace(QLatin1Char('%'), QLatin1String("%%"));
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument does not count as plain, so it becomes "" instead of vanishing from the
    // command line.
    const bool plain = !text.isEmpty() && std::none_of(text.begin(), text.end(), [](QChar c) {
        return reserved.contains(c);
    });
    if (plain)
        return text;
    QString quoted;
    // Inside double quotes only these four characters take a backslash; a$b becomes a\$b.
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // The Exec value is itself an escaped string, so every backslash is doubled after quoting:
    // C:\x y becomes C:\\x y, then C:\\\\x y, and is returned as "C:\\\\x y".
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QString autostartEntryPath(const QString& desktopId) {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Relative paths are invalid there and are ignored.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    // With the variable unset and an id of kvt, this gives the home folder followed by
    // /.config/autostart/kvt.desktop.
    return config + QStringLiteral("/autostart/") + desktopId + QStringLiteral(".desktop");
}

QByteArray autostartEntry(const QString& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=KVT\n"
           "Exec=" +
           execArgument(executable).toUtf8() +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

QString applyStartOnLogin(bool enabled, const QString& executable, const QString& desktopId) {
#ifdef Q_OS_WIN
    Q_UNUSED(desktopId);
    QSettings run(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
        QSettings::NativeFormat);
    const QString key = QStringLiteral("KVT");
    const QString command =
        QLatin1Char('"') + QDir::toNativeSeparators(executable) + QLatin1Char('"');
    // The final else returns before sync(), so a registry that already agrees is never touched.
    if (enabled && run.value(key).toString() != command)
        run.setValue(key, command);
    else if (!enabled && run.contains(key))
        run.remove(key);
    else
        return {};
    // sync() flushes the change and updates status(), which is read only after it.
    run.sync();
    return run.status() == QSettings::NoError
               ? QString()
               : QStringLiteral("The start-up setting could not be written to the registry.");
#else
    const QString path = autostartEntryPath(desktopId);
    if (!enabled) {
        // A file that is already absent counts as success.
        if (!QFileInfo::exists(path) || QFile::remove(path))
            return {};
        return QStringLiteral("Could not remove %1.").arg(path);
    }
    const QByteArray entry = autostartEntry(executable);
    // An identical entry is left alone; a missing or unreadable file falls through to a fresh
    // write.
    if (QFile current(path); current.open(QIODevice::ReadOnly) && current.readAll() == entry)
        return {};
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("Could not create the folder of %1.").arg(path);
    QSaveFile file(path);
    // QSaveFile replaces the old entry only on commit(), so a failed or short write leaves the
    // previous file in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size() || !file.commit())
        return QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
    return {};
#endif
}

} // namespace kvt
