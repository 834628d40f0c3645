#include "core/util/format.h"

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace kvt {

namespace {

// --- Number rendering ---------------------------------------------------------

// Fixed decimals, an exact half rounding away from zero (std::round does that;
// printf would round half to even), "." as the decimal point, never an exponent.
QString fixed(double value, int decimals) {
    const double scale = decimals == 0 ? 1.0 : std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    return QString::number(rounded, 'f', decimals);
}

} // namespace

// --- Display formats ----------------------------------------------------------

QString formatBytes(qint64 bytes) {
    static const std::array<const char*, 5> units = {"B", "KB", "MB", "GB", "TB"};
    if (bytes <= 0)
        return QStringLiteral("0 B");
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1024.0 && unit < units.size() - 1) {
        value /= 1024.0;
        ++unit;
    }
    // The unit is chosen before rounding, so 1048575 bytes stay "1024 KB".
    const int decimals = (unit == 0 || value >= 100.0) ? 0 : 1;
    return fixed(value, decimals) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString formatSpeed(double bytesPerSecond) {
    // NaN fails every comparison; infinity has no byte count to show.
    if (!(bytesPerSecond > 0.0) || !std::isfinite(bytesPerSecond))
        return QStringLiteral("--");
    const double rounded = std::round(bytesPerSecond);
    // A speed beyond qint64 cannot be converted; it stays in TB anyway.
    const qint64 whole =
        rounded >= 9.2e18 ? std::numeric_limits<qint64>::max() : static_cast<qint64>(rounded);
    return formatBytes(whole) + QStringLiteral("/s");
}

QString formatDuration(std::optional<std::chrono::microseconds> duration) {
    if (!duration)
        return QStringLiteral("--");
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(*duration).count();
    if (seconds < 1)
        return QStringLiteral("0s");
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds / 60) % 60;
    const qint64 rest = seconds % 60;
    const auto twoDigits = [](qint64 n) {
        return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
    };
    if (hours >= 1)
        return QString::number(hours) + QStringLiteral("h ") + twoDigits(minutes) +
               QLatin1Char('m');
    if (minutes >= 1)
        return QString::number(minutes) + QStringLiteral("m ") + twoDigits(rest) + QLatin1Char('s');
    return QString::number(rest) + QLatin1Char('s');
}

QString formatPercent(std::optional<double> fraction) {
    // A NaN fraction has no percentage either; showing "nan%" would be worse.
    if (!fraction || std::isnan(*fraction))
        return QStringLiteral("--");
    const double clamped = std::clamp(*fraction, 0.0, 1.0);
    return fixed(clamped * 100.0, 0) + QLatin1Char('%');
}

// --- File-name rules ----------------------------------------------------------

namespace {

bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

// Percent-decodes text as UTF-8; none when an escape is malformed or the bytes
// are not valid UTF-8.
std::optional<QString> percentDecodeUtf8(const QString& text) {
    static const QRegularExpression badEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    if (text.contains(badEscape))
        return std::nullopt;
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

// Keeps the longest end of `text` that has at most `units` UTF-16 units and at most `bytes`
// bytes in UTF-8, without starting inside a surrogate pair (the pair's low half alone would be
// an invalid name). Windows counts a name's length in UTF-16 units, Linux in bytes.
QString keepLast(const QString& text, qsizetype units, qsizetype bytes) {
    qsizetype start = text.size();
    qsizetype used = 0;
    while (start > 0) {
        const bool pair = start >= 2 && text.at(start - 1).isLowSurrogate() &&
                          text.at(start - 2).isHighSurrogate();
        const qsizetype width = pair ? 2 : 1;
        const char16_t unit = text.at(start - 1).unicode();
        const qsizetype encoded = pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (text.size() - (start - width) > units || used + encoded > bytes)
            break;
        start -= width;
        used += encoded;
    }
    return text.mid(start);
}

bool isBlankOrDot(QChar c) {
    return c == QLatin1Char('.') || c.isSpace();
}

// Drops the characters that change how a name reads without showing themselves: the
// bidirectional controls ("invoice\u202Efdp.exe" shows as "invoiceexe.pdf"), zero-width
// characters, the byte-order mark, tag characters: every format character Unicode has.
QString withoutFormatCharacters(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const char32_t code =
            pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        const qsizetype width = pair ? 2 : 1;
        if (QChar::category(code) != QChar::Other_Format)
            result.append(QStringView(text).sliced(i, width));
        i += width - 1;
    }
    return result;
}

// Windows resolves these names to devices whatever the extension, and ignores
// blanks before the extension's dot.
bool isDeviceName(const QString& name) {
    qsizetype end = name.indexOf(QLatin1Char('.'));
    if (end < 0)
        end = name.size();
    while (end > 0 && name.at(end - 1).isSpace())
        --end;
    const QString base = name.left(end).toUpper();
    static const QStringList plain = {QStringLiteral("CON"), QStringLiteral("PRN"),
                                      QStringLiteral("AUX"), QStringLiteral("NUL")};
    if (plain.contains(base))
        return true;
    if (base.size() != 4 ||
        !(base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))))
        return false;
    const QChar digit = base.at(3);
    // Windows also reserves the superscript digits ¹ ² ³ here.
    return (digit >= QLatin1Char('1') && digit <= QLatin1Char('9')) || digit == QChar(0x00B9) ||
           digit == QChar(0x00B2) || digit == QChar(0x00B3);
}

const QHash<QString, QString>& contentTypeExtensions() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("application/zip"), QStringLiteral(".zip")},
        {QStringLiteral("application/x-zip-compressed"), QStringLiteral(".zip")},
        {QStringLiteral("application/x-7z-compressed"), QStringLiteral(".7z")},
        {QStringLiteral("application/x-rar-compressed"), QStringLiteral(".rar")},
        {QStringLiteral("application/gzip"), QStringLiteral(".gz")},
        {QStringLiteral("application/x-tar"), QStringLiteral(".tar")},
        {QStringLiteral("application/pdf"), QStringLiteral(".pdf")},
        {QStringLiteral("application/json"), QStringLiteral(".json")},
        {QStringLiteral("application/xml"), QStringLiteral(".xml")},
        {QStringLiteral("application/octet-stream"), QStringLiteral(".bin")},
        {QStringLiteral("application/x-msdownload"), QStringLiteral(".exe")},
        {QStringLiteral("application/vnd.android.package-archive"), QStringLiteral(".apk")},
        {QStringLiteral("application/msword"), QStringLiteral(".doc")},
        {QStringLiteral("application/vnd.ms-excel"), QStringLiteral(".xls")},
        {QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
         QStringLiteral(".docx")},
        {QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
         QStringLiteral(".xlsx")},
        {QStringLiteral("text/plain"), QStringLiteral(".txt")},
        {QStringLiteral("text/html"), QStringLiteral(".html")},
        {QStringLiteral("text/css"), QStringLiteral(".css")},
        {QStringLiteral("text/csv"), QStringLiteral(".csv")},
        {QStringLiteral("text/javascript"), QStringLiteral(".js")},
        {QStringLiteral("application/javascript"), QStringLiteral(".js")},
        {QStringLiteral("image/jpeg"), QStringLiteral(".jpg")},
        {QStringLiteral("image/png"), QStringLiteral(".png")},
        {QStringLiteral("image/gif"), QStringLiteral(".gif")},
        {QStringLiteral("image/webp"), QStringLiteral(".webp")},
        {QStringLiteral("image/bmp"), QStringLiteral(".bmp")},
        {QStringLiteral("image/svg+xml"), QStringLiteral(".svg")},
        {QStringLiteral("image/tiff"), QStringLiteral(".tiff")},
        {QStringLiteral("audio/mpeg"), QStringLiteral(".mp3")},
        {QStringLiteral("audio/mp4"), QStringLiteral(".m4a")},
        {QStringLiteral("audio/ogg"), QStringLiteral(".ogg")},
        {QStringLiteral("audio/wav"), QStringLiteral(".wav")},
        {QStringLiteral("audio/x-wav"), QStringLiteral(".wav")},
        {QStringLiteral("audio/flac"), QStringLiteral(".flac")},
        {QStringLiteral("video/mp4"), QStringLiteral(".mp4")},
        {QStringLiteral("video/webm"), QStringLiteral(".webm")},
        {QStringLiteral("video/x-matroska"), QStringLiteral(".mkv")},
        {QStringLiteral("video/quicktime"), QStringLiteral(".mov")},
        {QStringLiteral("video/x-msvideo"), QStringLiteral(".avi")},
    };
    return table;
}

} // namespace

QString resolveDownloadFileName(const std::optional<QString>& contentDisposition,
                                const std::optional<QString>& contentType, bool customName,
                                const QString& currentName, const QString& link) {
    QString name = currentName.trimmed();
    // A name the user typed wins over the server's suggestion.
    if (!customName) {
        const std::optional<QString> offered = fileNameFromContentDisposition(contentDisposition);
        if (offered && !isBlank(*offered))
            name = offered->trimmed();
    }
    if (name.isEmpty())
        name = fileNameFromUrl(link);
    name = lastPathSegment(name);
    if (name.isEmpty())
        name = QStringLiteral("download");
    if (!hasExtension(name)) {
        if (const std::optional<QString> extension = extensionForContentType(contentType))
            return name + *extension;
    }
    return name;
}

std::optional<QString> fileNameFromContentDisposition(const std::optional<QString>& header) {
    if (!header || isBlank(*header))
        return std::nullopt;

    static const QRegularExpression extended(
        QStringLiteral(R"(filename\*\s*=\s*([^']*)'[^']*'([^;]+))"),
        QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch match = extended.match(*header); match.hasMatch()) {
        QString value = match.captured(2).trimmed();
        if (value.startsWith(QLatin1Char('"')))
            value.remove(0, 1);
        if (value.endsWith(QLatin1Char('"')))
            value.chop(1);
        return percentDecodeUtf8(value).value_or(value);
    }

    // A quoted value may hold a semicolon; an unquoted one ends at the first.
    static const QRegularExpression plain(
        QStringLiteral(R"re(filename\s*=\s*"([^"]*)"|filename\s*=\s*([^;]+))re"),
        QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch match = plain.match(*header); match.hasMatch()) {
        const QString value =
            (match.capturedStart(1) >= 0 ? match.captured(1) : match.captured(2)).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

QString fileNameFromUrl(const QString& link) {
    const QString trimmed = link.trimmed();
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) {
        // A pasted link may hold stray characters such as blanks; accept it
        // leniently only when it still reads as an absolute link with a host.
        url = QUrl(trimmed, QUrl::TolerantMode);
        if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
            return QStringLiteral("download");
    }
    const QStringList segments = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
    for (auto it = segments.crbegin(); it != segments.crend(); ++it) {
        const QString decoded = QUrl::fromPercentEncoding(it->toUtf8());
        if (!isBlank(decoded))
            return decoded;
    }
    const QString host = url.host();
    return host.isEmpty() ? QStringLiteral("download") : host;
}

QString lastPathSegment(const QString& text) {
    QString path = text;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).trimmed();
}

bool hasExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && dot < name.size() - 1;
}

std::optional<QString> extensionForContentType(const std::optional<QString>& header) {
    if (!header || isBlank(*header))
        return std::nullopt;
    const QString type = header->section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (type.isEmpty())
        return std::nullopt;
    if (const auto it = contentTypeExtensions().constFind(type);
        it != contentTypeExtensions().cend())
        return *it;

    const qsizetype slash = type.indexOf(QLatin1Char('/'));
    if (slash < 0 || slash == type.size() - 1)
        return std::nullopt;
    static const QRegularExpression vendorPrefix(QStringLiteral("^x-"));
    static const QRegularExpression shortSubtype(QStringLiteral("^[a-z0-9]{1,8}$"));
    QString subtype = type.mid(slash + 1);
    subtype.remove(vendorPrefix);
    if (shortSubtype.match(subtype).hasMatch())
        return QLatin1Char('.') + subtype;
    return std::nullopt;
}

QString sanitize(const QString& name) {
    static constexpr qsizetype maxLength = 180;
    // File systems take 255 bytes; room is left for the " (n)" of a unique name.
    static constexpr qsizetype maxBytes = 255 - 8;
    const QString fallback = QStringLiteral("download");

    QString result = withoutFormatCharacters(name).trimmed();
    if (result.isEmpty())
        return fallback;
    // Controls become "_"; every other blank (line and paragraph separators, no-break and wide
    // spaces) a plain one, and a run of them one blank, so the name reads on one line as the
    // folder shows it.
    QString cleaned;
    cleaned.reserve(result.size());
    for (const QChar c : std::as_const(result)) {
        if (c.category() == QChar::Other_Control || QStringView(u"<>:\"/\\|?*").contains(c))
            cleaned += QLatin1Char('_');
        else if (!c.isSpace())
            cleaned += c;
        else if (!cleaned.endsWith(QLatin1Char(' ')))
            cleaned += QLatin1Char(' ');
    }
    result = cleaned;
    // The end, with the extension, is the part worth keeping.
    result = keepLast(result, maxLength, maxBytes);

    // A name comes from a server or a web page: one starting with a dot would be a hidden file,
    // and one such as ".bash_profile" in the home folder would be run by the shell at the next
    // login. Leading dots go (the blanks between them too), also where the cut left one first.
    qsizetype start = 0;
    while (start < result.size() && isBlankOrDot(result.at(start)))
        ++start;
    result.remove(0, start);
    // Windows drops trailing dots and blanks, so "..", "a." and "a " would not
    // name the file we mean (or would name the folder above); strip them here on
    // every platform so a saved list behaves the same everywhere.
    qsizetype end = result.size();
    while (end > 0 && isBlankOrDot(result.at(end - 1)))
        --end;
    result.truncate(end);
    if (result.isEmpty())
        return fallback;

    // "CON.txt" would open the console device on Windows.
    if (isDeviceName(result))
        result = QLatin1Char('_') + keepLast(result, maxLength - 1, maxBytes - 1);
    return result;
}

// --- Errors -------------------------------------------------------------------

QString describeError(const QString& failureText) {
    static const QString prefix = QStringLiteral("Exception: ");
    if (failureText.startsWith(prefix))
        return failureText.mid(prefix.size());
    return failureText;
}

QString describeError(const std::exception& failure) {
    return describeError(QString::fromUtf8(failure.what()));
}

} // namespace kvt
