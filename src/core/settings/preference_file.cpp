#include "core/settings/preference_file.h"

#include "core/settings/whole_file.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>

namespace kvt {

// --- Where ----------------------------------------------------------------------------------

namespace {

const QString organisation = QStringLiteral("KVT");
const QString application = QStringLiteral("KVT");

} // namespace

QString PreferenceLocation::fileName() const {
    if (!m_iniFile.isEmpty())
        return m_iniFile;
    return QSettings(QSettings::IniFormat, QSettings::UserScope, organisation, application)
        .fileName();
}

std::unique_ptr<QSettings> PreferenceLocation::openEarlierStore() const {
    if (!m_earlierStore.isEmpty())
        return std::make_unique<QSettings>(m_earlierStore, QSettings::NativeFormat);
    if (!m_iniFile.isEmpty())
        return nullptr;
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organisation,
                                       application);
}

// --- The INI text -----------------------------------------------------------------------------
//
// The format QSettings reads and writes, written here so that the file can be put in place
// through a checked write: QSettings writes its files itself and, with a full disk, leaves an
// empty one behind without a word.

namespace {

#if defined(Q_OS_WIN)
constexpr char lineEnd[] = "\r\n";
#else
constexpr char lineEnd[] = "\n";
#endif

constexpr char upperHex[] = "0123456789ABCDEF";

bool isHexDigit(char16_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A key or section name: letters, digits, '_', '-' and '.' as they are, '/' as '\', anything
// else as %XX or %UXXXX.
void appendKey(QByteArray& out, QStringView key) {
    for (const QChar c : key) {
        const char16_t ch = c.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                   (ch >= '0' && ch <= '9') || ch == '_' || ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += upperHex[ch >> 4];
            out += upperHex[ch & 0xF];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += upperHex[(ch >> shift) & 0xF];
        }
    }
}

void appendUtf8(QByteArray& out, char32_t point) {
    if (point < 0x800) {
        out += char(0xC0 | (point >> 6));
    } else if (point < 0x10000) {
        out += char(0xE0 | (point >> 12));
        out += char(0x80 | ((point >> 6) & 0x3F));
    } else {
        out += char(0xF0 | (point >> 18));
        out += char(0x80 | ((point >> 12) & 0x3F));
        out += char(0x80 | ((point >> 6) & 0x3F));
    }
    out += char(0x80 | (point & 0x3F));
}

// One value as text: control characters, quotes and backslashes escaped, quoted when it holds
// ';', ',' or '=' or starts or ends with a space.
void appendValue(QByteArray& out, const QString& text) {
    // The text of these is bytes, one per character.
    const bool bytes = text.startsWith(QLatin1String("@ByteArray(")) ||
                       text.startsWith(QLatin1String("@Variant(")) ||
                       text.startsWith(QLatin1String("@DateTime("));
    const qsizetype start = out.size();
    bool needsQuotes = false;
    // A \x or \0 escape takes every hex digit after it, so a digit that follows one is escaped.
    bool escapeNextIfHex = false;
    const auto hexEscape = [&](char16_t ch) {
        out += "\\x";
        out += QByteArray::number(uint(ch), 16);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text.at(i).unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfHex && isHexDigit(ch)) {
            hexEscape(ch);
            continue;
        }
        escapeNextIfHex = false;
        switch (ch) {
        case '\0':
            out += "\\0";
            escapeNextIfHex = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1F || (ch >= 0x7F && bytes)) {
                hexEscape(ch);
                escapeNextIfHex = true;
            } else if (ch < 0x80) {
                out += char(ch);
            } else if (QChar::isHighSurrogate(ch) && i + 1 < text.size() &&
                       QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                appendUtf8(out, QChar::surrogateToUcs4(ch, text.at(i + 1).unicode()));
                ++i;
            } else if (QChar::isSurrogate(ch) || ch == 0xFEFF) {
                // Half a surrogate pair has no UTF-8 form (QSettings would write a replacement
                // character), and QSettings' reader drops U+FEFF as a byte order mark where a
                // run of text starts: both go as escapes, which read back as they were.
                hexEscape(ch);
                escapeNextIfHex = true;
            } else {
                appendUtf8(out, ch);
            }
        }
    }
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

// A value as QSettings turns it into text before escaping it.
QString valueText(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray:
        return QLatin1String("@ByteArray(") + QLatin1String(value.toByteArray()) + QLatin1Char(')');
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double: {
        QString text = value.toString();
        if (text.contains(QChar::Null))
            return QLatin1String("@String(") + text + QLatin1Char(')');
        if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return text;
    }
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return QStringLiteral("@Rect(%1 %2 %3 %4)")
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height());
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return QStringLiteral("@Size(%1 %2)").arg(s.width()).arg(s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QStringLiteral("@Point(%1 %2)").arg(p.x()).arg(p.y());
    }
    default: {
        const bool dateTime = value.typeId() == QMetaType::QDateTime;
        QByteArray data;
        {
            QDataStream stream(&data, QIODevice::WriteOnly);
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            stream << value;
        }
        return QLatin1String(dateTime ? "@DateTime(" : "@Variant(") + QLatin1String(data) +
               QLatin1Char(')');
    }
    }
}

void appendVariant(QByteArray& out, const QVariant& value) {
    const bool list = value.typeId() == QMetaType::QStringList ||
                      (value.typeId() == QMetaType::QVariantList && value.toList().size() != 1);
    if (!list) {
        appendValue(out, valueText(value));
        return;
    }
    const QVariantList items = value.toList();
    // An empty list reads back as no value, as QSettings has it.
    if (items.isEmpty())
        out += "@Invalid()";
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ", ";
        appendValue(out, valueText(items.at(i)));
    }
}

} // namespace

QByteArray PreferenceFile::iniText(const Values& values) {
    // Keys below a group ("a/b") go to a section of the group's name, the others to [General];
    // sections and keys in order, as QSettings writes them.
    QMap<QString, QMap<QString, QVariant>> sections;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
        if (slash < 0)
            sections[QString()].insert(it.key(), it.value());
        else
            sections[it.key().left(slash)].insert(it.key().mid(slash + 1), it.value());
    }
    QByteArray text;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        if (section != sections.cbegin())
            text += lineEnd;
        QByteArray name;
        appendKey(name, section.key());
        if (name.isEmpty())
            text += "[General]";
        else if (qstricmp(name.constData(), "general") == 0)
            text += "[%General]"; // a group of that name, not the keys outside any group
        else
            text += '[' + name + ']';
        text += lineEnd;
        for (auto entry = section->cbegin(); entry != section->cend(); ++entry) {
            appendKey(text, entry.key());
            text += '=';
            appendVariant(text, entry.value());
            text += lineEnd;
        }
    }
    return text;
}

// --- The file ---------------------------------------------------------------------------------

std::shared_ptr<PreferenceFile> PreferenceFile::open(const PreferenceLocation& location) {
    // One object per file, as long as someone holds it: whoever writes then writes what the
    // others changed too.
    static QMutex registryMutex;
    static QHash<QString, std::weak_ptr<PreferenceFile>> registry;
    const QString path = QFileInfo(location.fileName()).absoluteFilePath();
    const QMutexLocker registryLocked(&registryMutex);
    if (std::shared_ptr<PreferenceFile> file = registry.value(path).lock())
        return file;
    registry.removeIf([](const auto& entry) { return entry.value().expired(); });
    std::shared_ptr<PreferenceFile> file(new PreferenceFile(path));
    {
        const QMutexLocker locked(&file->m_mutex);
        file->read(location);
    }
    registry.insert(path, file);
    return file;
}

PreferenceFile::~PreferenceFile() = default;

namespace {

// Why a file that is there could not be read; empty when it was read or is not there.
QString unreadableReason(const FileRead& file) {
    switch (file.outcome) {
    case FileRead::Outcome::Unreadable:
        return file.reason;
    case FileRead::Outcome::Short:
        return QStringLiteral("it gave fewer bytes than its size");
    case FileRead::Outcome::Read:
    case FileRead::Outcome::Absent:
        break;
    }
    return {};
}

QString unreadableText(const QString& fileName, const QString& reason) {
    return QStringLiteral("%1 could not be read (%2); it is left as it is until it can be read")
        .arg(QDir::toNativeSeparators(fileName), reason);
}

} // namespace

void PreferenceFile::readIniLocked() {
    const QSettings ini(m_fileName, QSettings::IniFormat);
    for (const QString& key : ini.allKeys())
        m_values.insert(key, ini.value(key));
}

void PreferenceFile::read(const PreferenceLocation& location) {
    const FileRead file = readWholeFile(m_fileName);
    // A file that is there but cannot be read is neither taken as empty nor replaced by the
    // earlier store: the next write would put that in the place of every preference it holds.
    m_unreadable = unreadableReason(file);
    if (!m_unreadable.isEmpty()) {
        m_lastError = unreadableText(m_fileName, m_unreadable);
        return;
    }
    if (file.outcome == FileRead::Outcome::Read) {
        readIniLocked();
        return;
    }
    const std::unique_ptr<QSettings> earlier = location.openEarlierStore();
    if (!earlier)
        return;
    // What the user's own store holds, not the system-wide defaults behind it.
    earlier->setFallbacksEnabled(false);
    const QStringList keys = earlier->allKeys();
    if (keys.isEmpty())
        return;
    // Carried over whole, the list of downloads too: the history store moves it to its own file
    // when it loads it. Should this write fail, the next start carries it over again.
    for (const QString& key : keys)
        m_values.insert(key, earlier->value(key));
    m_lastError = writeLocked();
}

QVariant PreferenceFile::value(const QString& key) const {
    const QMutexLocker locked(&m_mutex);
    return m_values.value(key);
}

bool PreferenceFile::contains(const QString& key) const {
    const QMutexLocker locked(&m_mutex);
    return m_values.contains(key);
}

namespace {

void apply(PreferenceFile::Values& values, const QList<PreferenceFile::Change>& changes) {
    for (const PreferenceFile::Change& change : changes) {
        if (change.value)
            values.insert(change.key, *change.value);
        else
            values.remove(change.key);
    }
}

} // namespace

QString PreferenceFile::write(const QList<Change>& changes) {
    const QMutexLocker locked(&m_mutex);
    apply(m_values, changes);
    if (!m_unreadable.isEmpty()) {
        m_unread += changes;
        if (!readAgainLocked()) {
            m_lastError = unreadableText(m_fileName, m_unreadable);
            return m_lastError;
        }
    }
    m_lastError = writeLocked();
    return m_lastError;
}

bool PreferenceFile::readAgainLocked() {
    const FileRead file = readWholeFile(m_fileName);
    m_unreadable = unreadableReason(file);
    if (!m_unreadable.isEmpty())
        return false;
    // What the file holds, with the changes made meanwhile on top (a file gone meanwhile holds
    // nothing to keep).
    m_values.clear();
    if (file.outcome == FileRead::Outcome::Read)
        readIniLocked();
    apply(m_values, m_unread);
    m_unread.clear();
    m_unreadable.clear();
    return true;
}

QString PreferenceFile::writeLocked() {
    return replaceFile(m_fileName, iniText(m_values));
}

QString PreferenceFile::lastError() const {
    const QMutexLocker locked(&m_mutex);
    return m_lastError;
}

} // namespace kvt
