#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace kvt {

// Where the preferences are kept: an INI file in the user's application-data folder (the
// default), or an INI file of the caller's choosing (tests). INI on every platform: on Windows
// the native store would be the registry, which is no place for a list of downloads.
//
// Earlier versions kept the preferences in the platform's native store (the registry on
// Windows, KVT.conf in the same folder elsewhere). While the INI file does not exist, what that
// store holds is carried over once; the store itself is left as it is.
class PreferenceLocation {
public:
    PreferenceLocation() = default;
    // `earlierStore`: a file in the native format to carry over from; none when empty.
    explicit PreferenceLocation(QString iniFile, QString earlierStore = {})
        : m_iniFile(std::move(iniFile)), m_earlierStore(std::move(earlierStore)) {}

    const QString& iniFile() const { return m_iniFile; }
    // The path of the preference file.
    QString fileName() const;
    // The store an earlier version kept the preferences in; none when this location has none.
    std::unique_ptr<QSettings> openEarlierStore() const;

private:
    QString m_iniFile;
    QString m_earlierStore;
};

// The preference file as this process holds it: every key it has, read once, and written whole
// at each change through a checked write (see replaceFile). A write that fails leaves the file as
// it was; the change is kept and goes to disk with the next write. Because every write puts
// every key, a file that went away while KVT runs comes back with all of them.
//
// A file that is there but cannot be read (no permission, locked by another program, an I/O
// error, fewer bytes than its size) is never written over: the changes are kept, each write
// tries to read the file again first, and writes them on top of what it holds once it can.
// Meanwhile lastError() tells why.
//
// Both stores use the one object of their file (see open()), from the main thread and from the
// history store's writing thread alike.
class PreferenceFile {
public:
    using Values = QMap<QString, QVariant>;
    // A key and its new value; none removes the key.
    struct Change {
        QString key;
        std::optional<QVariant> value;
    };

    // The file of this location, shared by everyone in the process who opens it while it is
    // open; read (or carried over from the earlier store) when first opened.
    static std::shared_ptr<PreferenceFile> open(const PreferenceLocation& location);
    ~PreferenceFile();
    PreferenceFile(const PreferenceFile&) = delete;
    PreferenceFile& operator=(const PreferenceFile&) = delete;

    const QString& fileName() const { return m_fileName; }
    // Invalid when the key is absent.
    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;

    // Applies the changes and writes every key to the file. An empty text when written,
    // otherwise the reason.
    QString write(const QList<Change>& changes);
    // Why the last write failed (also the one that carried an earlier store over); empty once
    // the file holds every key.
    QString lastError() const;

    // The file's text for these values, as QSettings reads it back: its INI format, with the
    // few characters QSettings would not read back as they were (half a surrogate pair, U+FEFF)
    // written as escapes.
    static QByteArray iniText(const Values& values);

private:
    explicit PreferenceFile(QString fileName) : m_fileName(std::move(fileName)) {}
    void read(const PreferenceLocation& location);
    // Reads the file that could not be read before; false while it still cannot be.
    bool readAgainLocked();
    void readIniLocked();
    QString writeLocked();

    const QString m_fileName;
    mutable QMutex m_mutex;
    Values m_values;
    QString m_lastError;
    // Why the file that is there could not be read; empty once it was read (or was absent).
    QString m_unreadable;
    // While it cannot be read: the changes made since, to put on top of what it holds.
    QList<Change> m_unread;
};

} // namespace kvt
