/*
 * Table-driven Qt tests for the helpers that turn raw values into text shown to the user and into
 * file names written to disk. The helpers covered are formatted sizes, speeds, durations and
 * percentages, file-name cleaning, name resolution from response headers and links, error
 * messages, link checking and JSON string quoting. Each slot ending in _data declares columns and
 * adds named rows. QTest then runs the slot of the same name once per row, and that slot reads the
 * row with QFETCH and compares the helper's result to the expected column. The only shared code is
 * the helper that maps a null QString to an absent optional, so data rows can express "no header"
 * or "no result".
 */
#include "core/util/format.h"
#include "core/util/json_text.h"
#include "core/util/links.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <stdexcept>

using namespace kvt;
using namespace std::chrono;

namespace {

// A null QString in a data row stands for an absent header.
std::optional<QString> optional(const QString& text) {
    // Only a null QString counts as absent; an empty but non-null string such as "" stays present,
    // which is how the blank-header rows differ from the absent ones.
    if (text.isNull())
        return std::nullopt;
    return text;
}

} // namespace

// Test class whose private slots QTest discovers through moc and runs in declaration order, each
// _data slot feeding its partner.
class FormatTest : public QObject {
    Q_OBJECT

private slots:
    void formatBytes_data();
    void formatBytes();
    void formatSpeed_data();
    void formatSpeed();
    void formatDuration_data();
    void formatDuration();
    void formatPercent_data();
    void formatPercent();

    void sanitize_data();
    void sanitize();
    void fileNameFromContentDisposition_data();
    void fileNameFromContentDisposition();
    void fileNameFromUrl_data();
    void fileNameFromUrl();
    void extensionForContentType_data();
    void extensionForContentType();
    void resolveDownloadFileName_data();
    void resolveDownloadFileName();
    void pathSegmentAndExtension_data();
    void pathSegmentAndExtension();

    void describeError_data();
    void describeError();
    void describeErrorOfException();

    void checkLink_data();
    void checkLink();
    void jsonString_data();
    void jsonString();
};

// Sizes scale by 1024 and take one decimal below 100 in the chosen unit. The unit is picked from
// the raw count before rounding: 1048575 / 1024 = 1023.999, so it stays in KB and rounds to "1024
// KB" rather than moving to MB.
void FormatTest::formatBytes_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0 B";
    QTest::newRow("negative reads as zero") << qint64(-5) << "0 B";
    QTest::newRow("one byte") << qint64(1) << "1 B";
    QTest::newRow("plain bytes have no decimals") << qint64(1023) << "1023 B";
    QTest::newRow("first kilobyte") << qint64(1024) << "1.0 KB";
    // 1075 / 1024 = 1.0498 and 1076 / 1024 = 1.0508, which pins the rounding boundary to the
    // nearest hundredth. 1280 / 1024 = 1.25 exactly, and the expected "1.3" shows halves round
    // away from zero.
    QTest::newRow("just under a half rounds down") << qint64(1075) << "1.0 KB";
    QTest::newRow("just over a half rounds up") << qint64(1076) << "1.1 KB";
    QTest::newRow("exact half rounds away from zero") << qint64(1280) << "1.3 KB";
    QTest::newRow("one and a half") << qint64(1536) << "1.5 KB";
    // 102348 / 1024 = 99.949 gives "99.9", while 102349 / 1024 = 99.950 rounds up to "100.0" but
    // keeps its decimal. The decimal is decided on the value before rounding, and only 102400
    // (exactly 100) drops it.
    QTest::newRow("just under 99.95 KB") << qint64(102348) << "99.9 KB";
    QTest::newRow("just over 99.95 KB keeps a decimal") << qint64(102349) << "100.0 KB";
    QTest::newRow("100 KB drops the decimal") << qint64(100 * 1024) << "100 KB";
    QTest::newRow("unit chosen before rounding") << qint64(1048575) << "1024 KB";
    QTest::newRow("first megabyte") << qint64(1048576) << "1.0 MB";
    QTest::newRow("gigabytes") << qint64(5) * 1024 * 1024 * 1024 << "5.0 GB";
    QTest::newRow("terabyte is the largest unit")
        << qint64(1024) * 1024 * 1024 * 1024 * 1024 << "1024 TB";
    // qint64 max / 1024^4 is just under 2^23, so the count rounds to 8388608 and must print as a
    // whole number, not in scientific notation.
    QTest::newRow("largest count has no exponent")
        << std::numeric_limits<qint64>::max() << "8388608 TB";
}

void FormatTest::formatBytes() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(kvt::formatBytes(bytes), text);
}

// Speeds share the byte scaling with a "/s" suffix. Zero, negative and NaN all mean "not
// available" and print "--". A positive speed under half a byte still prints "0 B/s", so "--" is
// reserved for no measurement rather than a small one.
void FormatTest::formatSpeed_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero is not available") << 0.0 << "--";
    QTest::newRow("negative is not available") << -3.0 << "--";
    QTest::newRow("under half a byte reads 0 B/s") << 0.4 << "0 B/s";
    QTest::newRow("half a byte rounds up") << 0.5 << "1 B/s";
    QTest::newRow("kilobytes") << 1536.4 << "1.5 KB/s";
    QTest::newRow("megabytes") << 2.5 * 1024 * 1024 << "2.5 MB/s";
    QTest::newRow("not a number is not available")
        << std::numeric_limits<double>::quiet_NaN() << "--";
}

void FormatTest::formatSpeed() {
    QFETCH(double, speed);
    QFETCH(QString, text);
    QCOMPARE(kvt::formatSpeed(speed), text);
}

// Durations take an optional count of microseconds. The "present" column decides whether the test
// passes a value or std::nullopt, and the micros column is ignored when it is false.
void FormatTest::formatDuration_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<QString>("text");
    const qint64 second = 1'000'000;
    QTest::newRow("absent") << false << qint64(0) << "--";
    QTest::newRow("zero") << true << qint64(0) << "0s";
    QTest::newRow("under a second") << true << qint64(999'000) << "0s";
    QTest::newRow("negative") << true << -5 * second << "0s";
    QTest::newRow("one second") << true << second << "1s";
    // 59.9 seconds shows "59s": whole seconds are truncated, not rounded, unlike the size and
    // percent rows.
    QTest::newRow("fraction is truncated") << true << qint64(59'900'000) << "59s";
    QTest::newRow("one minute pads seconds") << true << 60 * second << "1m 00s";
    QTest::newRow("minutes do not pad themselves") << true << 125 * second << "2m 05s";
    QTest::newRow("last second before an hour") << true << 3599 * second << "59m 59s";
    QTest::newRow("one hour pads minutes") << true << 3600 * second << "1h 00m";
    // 3661 s is 1 h 1 min 1 s. Once hours appear, only two units show, so the seconds are dropped
    // and the minutes padded to "01".
    QTest::newRow("hours hide seconds") << true << 3661 * second << "1h 01m";
    QTest::newRow("two hours") << true << 7322 * second << "2h 02m";
    // 25 * 3600 + 61 = 90061 s shows as "25h 01m", so hours keep counting past a day.
    QTest::newRow("no day unit") << true << (25 * 3600 + 61) * second << "25h 01m";
}

void FormatTest::formatDuration() {
    QFETCH(bool, present);
    QFETCH(qint64, micros);
    QFETCH(QString, text);
    const std::optional<microseconds> duration =
        present ? std::optional(microseconds(micros)) : std::nullopt;
    QCOMPARE(kvt::formatDuration(duration), text);
}

// The fraction is multiplied by 100, clamped to 0..100 and rounded to a whole percent. For
// example, 0.125 gives 12.5, which rounds up to "13%", and 0.999 gives 99.9, which reads "100%".
void FormatTest::formatPercent_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QString>("text");
    QTest::newRow("absent") << false << 0.0 << "--";
    QTest::newRow("zero") << true << 0.0 << "0%";
    QTest::newRow("under half a percent") << true << 0.004 << "0%";
    QTest::newRow("exact half rounds up") << true << 0.125 << "13%";
    QTest::newRow("half") << true << 0.5 << "50%";
    QTest::newRow("just under 99.5") << true << 0.994 << "99%";
    QTest::newRow("nearly done reads 100") << true << 0.999 << "100%";
    QTest::newRow("above one is clamped") << true << 1.7 << "100%";
    QTest::newRow("below zero is clamped") << true << -0.2 << "0%";
}

void FormatTest::formatPercent() {
    QFETCH(bool, present);
    QFETCH(double, fraction);
    QFETCH(QString, text);
    QCOMPARE(kvt::formatPercent(present ? std::optional(fraction) : std::nullopt), text);
}

// Each row gives a raw name and the only name sanitize may return. Replaced characters become "_",
// and an empty result becomes "download". Long names keep their last characters within 180 UTF-16
// units and 247 UTF-8 bytes.
void FormatTest::sanitize_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    const QString emoji = QStringLiteral("\U0001F600");
    const QString a179(179, QLatin1Char('a'));

    QTest::newRow("ordinary name unchanged") << "report (1).pdf"
                                             << "report (1).pdf";
    QTest::newRow("trimmed") << "  report.pdf \t"
                             << "report.pdf";
    QTest::newRow("empty") << ""
                           << "download";
    QTest::newRow("blank") << "   "
                           << "download";
    QTest::newRow("reserved characters") << "a<b>c:d\"e/f\\g|h?i*j"
                                         << "a_b_c_d_e_f_g_h_i_j";
    QTest::newRow("control characters") << QStringLiteral("a\tb\x01"
                                                          "c\x1f") +
                                               "d"
                                        << "a_b_c_d";
    // The slashes become "_", giving ".._.._etc_passwd", and then the leading dots are dropped, so
    // no separator or leading ".." survives.
    QTest::newRow("no way out of the folder") << "../../etc/passwd"
                                              << "_.._etc_passwd";
    // 20 x + 176 y + ".zip" is 200 units, and the expected result is its last 180. The cut keeps
    // the end of the name so the extension survives.
    QTest::newRow("long name keeps its end")
        << QString(20, QLatin1Char('x')) + QString(176, QLatin1Char('y')) + ".zip"
        << QString(176, QLatin1Char('y')) + ".zip";
    // Each U+65E5 is 3 UTF-8 bytes, so 100 of them plus ".txt" are 304 bytes. The result 81 * 3 +
    // 4 = 247 bytes shows the byte limit can bind before the 180-unit one.
    QTest::newRow("long name of wide characters fits the file system's bytes")
        << QString(100, QChar(0x65E5)) + ".txt" << QString(81, QChar(0x65E5)) + ".txt";
    // Each emoji is 2 UTF-16 units and 4 UTF-8 bytes. 61 * 4 + 3 = 247, so 61 emoji plus ".md" is
    // what fits the byte limit.
    QTest::newRow("long name of emoji fits the file system's bytes")
        << QString("b") + QString(70, QChar(0)).replace(QChar(0), emoji) + ".md"
        << QString(61, QChar(0)).replace(QChar(0), emoji) + ".md";
    // "b" + emoji + 179 a is 182 units, and its last 180 would begin on the emoji's low surrogate.
    // The cut steps past the broken pair and leaves only the 179 a.
    QTest::newRow("cut does not split a surrogate pair") << "b" + emoji + a179 << a179;
    // The emoji + 178 a is exactly 180 units and 182 bytes, so nothing is cut and the pair stays
    // whole.
    QTest::newRow("surrogate pair inside the limit kept")
        << emoji + QString(178, QLatin1Char('a')) << emoji + QString(178, QLatin1Char('a'));
    QTest::newRow("dot") << "."
                         << "download";
    QTest::newRow("dot dot") << ".."
                             << "download";
    QTest::newRow("only dots and blanks") << ". . ."
                                          << "download";
    QTest::newRow("trailing dot dropped") << "name."
                                          << "name";
    QTest::newRow("trailing dots and blanks dropped") << "name. . ."
                                                      << "name";
    // A hidden file is never written: the shell would run ".bash_profile" in the home folder.
    QTest::newRow("leading dot dropped") << ".bash_profile"
                                         << "bash_profile";
    QTest::newRow("leading dots and blanks dropped") << " . ..profile"
                                                     << "profile";
    // "/" becomes "_" first, giving "._run.sh", and the leading dot is then dropped.
    QTest::newRow("dot before a separator") << "./run.sh"
                                            << "_run.sh";
    QTest::newRow("dots inside and at the end of the base kept") << "a..b.tar.gz"
                                                                 << "a..b.tar.gz";
    // "x." + 179 a is 181 units. The cut leaves "." + 179 a, and leading-dot removal runs after
    // the cut, giving 179 a.
    QTest::newRow("leading dot left by the cut dropped")
        << "x." + QString(179, QLatin1Char('a')) << QString(179, QLatin1Char('a'));
    // Dropping the leading dot exposes "con", which is then treated as a device name. The device
    // check therefore runs after the dots are removed.
    QTest::newRow("leading dot that only a device name hid") << ".con"
                                                             << "_con";
    // 190 a + "...." is 194 units. The cut leaves 176 a + "....", and the trailing dots go after
    // the cut.
    QTest::newRow("trailing dots dropped after the cut")
        << QString(190, QLatin1Char('a')) + "...." << QString(176, QLatin1Char('a'));
    // Characters that change how a name reads without showing themselves go, wherever they are.
    QTest::newRow("right-to-left override disguising an extension")
        << QString::fromUtf8("invoice\u202Efdp.exe") << "invoicefdp.exe";
    // Each invisible format character gets its own row, placed both inside the name and at its
    // end. Every one must vanish without leaving a "_" or a blank.
    const QList<std::pair<const char*, char16_t>> invisible = {
        {"zero-width space", 0x200B},           {"zero-width non-joiner", 0x200C},
        {"zero-width joiner", 0x200D},          {"left-to-right mark", 0x200E},
        {"right-to-left mark", 0x200F},         {"left-to-right embedding", 0x202A},
        {"pop directional formatting", 0x202C}, {"left-to-right isolate", 0x2066},
        {"pop directional isolate", 0x2069},    {"byte-order mark", 0xFEFF},
        {"arabic letter mark", 0x061C},         {"word joiner", 0x2060},
    };
    for (const auto& [what, code] : invisible)
        QTest::newRow(what) << "re" + QString(QChar(code)) + "port.pdf" + QString(QChar(code))
                            << "report.pdf";
    // U+E0041 is a tag character encoded as a surrogate pair. Its row checks that removal works on
    // whole code points, not only single UTF-16 units.
    QTest::newRow("tag character outside the basic plane")
        << "a" + QString::fromUcs4(U"\U000E0041") + "b.txt"
        << "ab.txt";
    // The zero-width space goes first; without it the name starts with a dot, which must then be
    // dropped like any leading dot.
    QTest::newRow("format character in front of a dot")
        << QString::fromUtf8("\u200B.bashrc") << "bashrc";
    QTest::newRow("only format characters")
        << QString::fromUtf8("\u202E\u200B\uFEFF") << "download";
    // Line and paragraph separators would split the name over lines on a card; runs of blanks
    // would hide an extension far to the right.
    QTest::newRow("line separator")
        << QString::fromUtf8("invoice\u2028.pdf.exe") << "invoice .pdf.exe";
    QTest::newRow("paragraph separator and no-break spaces")
        << QString::fromUtf8("a\u2029\u00A0\u00A0b.pdf") << "a b.pdf";
    QTest::newRow("run of blanks") << "report.pdf" + QString(40, QLatin1Char(' ')) + ".exe"
                                   << "report.pdf .exe";
    QTest::newRow("override and separator together")
        << QString::fromUtf8("invoice\u202E\u2028fdp.exe") << "invoice fdp.exe";
    // U+0085, U+009B and U+007F are control characters outside the ASCII 0x00-0x1F range, and each
    // becomes "_" like the C0 controls.
    QTest::newRow("latin-1 controls")
        << QString::fromUtf8("a\u0085b\u009Bc\u007F.txt") << "a_b_c_.txt";
    QTest::newRow("right-to-left letters kept") << QString::fromUtf8("\u05D3\u05D5\u05D7.pdf")
                                                << QString::fromUtf8("\u05D3\u05D5\u05D7.pdf");
    // Windows reserved device names (CON, NUL, AUX, PRN, COMn, LPTn) get a "_" prefix in any case.
    // They match whether the name is bare or has extensions, including when blanks come before the
    // first dot.
    QTest::newRow("device name") << "CON"
                                 << "_CON";
    QTest::newRow("device name any case with extension") << "con.txt"
                                                         << "_con.txt";
    QTest::newRow("device name with several extensions") << "NUL.tar.gz"
                                                         << "_NUL.tar.gz";
    QTest::newRow("device name with blanks before the dot") << "aux .log"
                                                            << "_aux .log";
    QTest::newRow("device name with trailing dot") << "PRN."
                                                   << "_PRN";
    QTest::newRow("numbered serial port") << "Com1.txt"
                                          << "_Com1.txt";
    QTest::newRow("numbered printer port") << "lpt9"
                                           << "_lpt9";
    // A device name only matches as the whole part before the first dot. "CONSOLE", "icon" and a
    // bare "COM" with no digit are left alone.
    QTest::newRow("longer word is no device") << "CONSOLE.txt"
                                              << "CONSOLE.txt";
    QTest::newRow("device name inside a word") << "icon.png"
                                               << "icon.png";
    QTest::newRow("port without number is no device") << "COM.txt"
                                                      << "COM.txt";
    // "abc" + "CON." + 176 z is 183 units, and the cut leaves "CON." + 176 z. The prefix makes
    // that 181 units, and the expected 180-unit result "_ON." + 176 z shows the length limit is
    // applied again after the prefix.
    QTest::newRow("device name revealed by the cut")
        << "abc" + QStringLiteral("CON.") + QString(176, QLatin1Char('z'))
        << "_ON." + QString(176, QLatin1Char('z'));
}

void FormatTest::sanitize() {
    QFETCH(QString, name);
    QFETCH(QString, safe);
    const QString result = kvt::sanitize(name);
    QCOMPARE(result, safe);
    // The name is cleaned when a download is added and again when its file is made: both
    // must give the same name.
    QCOMPARE(kvt::sanitize(result), result);
    // Both limits hold for every row, whatever the input, not only the rows that test cutting.
    QVERIFY(result.size() <= 180);
    QVERIFY(result.toUtf8().size() <= 247);
}

// A null expected name means the header yields no name. The "optional" helper turns both columns
// into optionals before comparing.
void FormatTest::fileNameFromContentDisposition_data() {
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("name"); // null: none
    QTest::newRow("absent") << QString() << QString();
    QTest::newRow("blank") << "  " << QString();
    QTest::newRow("no file name") << "inline" << QString();
    QTest::newRow("quoted") << "attachment; filename=\"report.pdf\""
                            << "report.pdf";
    QTest::newRow("quoted keeps a semicolon") << "attachment; filename=\"a;b.zip\""
                                              << "a;b.zip";
    // Without quotes, the value runs to the next ";" and surrounding blanks are trimmed. Inside
    // quotes, a ";" is part of the name.
    QTest::newRow("unquoted ends at a semicolon") << "attachment; filename=a.zip; size=3"
                                                  << "a.zip";
    QTest::newRow("any case and blanks around =") << "ATTACHMENT; FileName = report.txt "
                                                  << "report.txt";
    QTest::newRow("quoted empty is none") << "attachment; filename=\"\"" << QString();
    // The extended filename* form is charset'language'percent-encoded-value. The language part,
    // such as "en", is ignored, and the charset matches in any case.
    QTest::newRow("extended is percent-decoded as UTF-8")
        << "attachment; filename*=UTF-8''na%C3%AFve%20file.txt"
        << "naïve file.txt";
    QTest::newRow("extended in any case") << "attachment; FILENAME*=utf-8'en'a%20b.txt"
                                          << "a b.txt";
    // When both forms are present, filename* wins even though it comes second.
    QTest::newRow("extended wins over plain")
        << "attachment; filename=\"fallback.txt\"; filename*=UTF-8''real.txt"
        << "real.txt";
    QTest::newRow("extended loses its quotes") << "attachment; filename*=UTF-8''\"quoted.txt\""
                                               << "quoted.txt";
    // If the escapes do not decode to valid UTF-8, or an escape is malformed as in "100%.txt", the
    // raw encoded text is returned unchanged rather than no name.
    QTest::newRow("extended invalid UTF-8 stays encoded")
        << "attachment; filename*=UTF-8''bad%FF.txt"
        << "bad%FF.txt";
    QTest::newRow("extended malformed escape stays encoded")
        << "attachment; filename*=UTF-8''100%.txt"
        << "100%.txt";
}

void FormatTest::fileNameFromContentDisposition() {
    QFETCH(QString, header);
    QFETCH(QString, name);
    QCOMPARE(kvt::fileNameFromContentDisposition(optional(header)), optional(name));
}

// Names come from the last non-empty, non-blank path segment, percent-decoded once. With no usable
// segment the host is used, and with no parsable link the name is "download".
void FormatTest::fileNameFromUrl_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("name");
    QTest::newRow("last segment") << "https://example.com/files/report.pdf"
                                  << "report.pdf";
    QTest::newRow("empty segments passed over") << "https://example.com/files//"
                                                << "files";
    QTest::newRow("query ignored") << "https://example.com/get.php?id=3#top"
                                   << "get.php";
    QTest::newRow("no path gives the host") << "http://host"
                                            << "host";
    QTest::newRow("root path gives the host") << "http://host/"
                                              << "host";
    QTest::newRow("blank segment passed over") << "https://example.com/%20/"
                                               << "example.com";
    QTest::newRow("decoded") << "https://example.com/na%C3%AFve%20file.txt"
                             << "naïve file.txt";
    // "%2520" decodes to "%20" and stops there. A second decode would turn it into a blank.
    QTest::newRow("decoded only once") << "https://example.com/a%2520b"
                                       << "a%20b";
    QTest::newRow("surrounding blanks") << "  https://example.com/x.bin  "
                                        << "x.bin";
    QTest::newRow("link with a blank") << "https://example.com/my file.zip"
                                       << "my file.zip";
    QTest::newRow("not a link") << "not a link"
                                << "download";
    QTest::newRow("empty") << ""
                           << "download";
}

void FormatTest::fileNameFromUrl() {
    QFETCH(QString, link);
    QFETCH(QString, name);
    QCOMPARE(kvt::fileNameFromUrl(link), name);
}

// The type is trimmed, lower-cased and cut at ";" before lookup. A built-in table is tried first;
// otherwise the subtype, minus any "x-" prefix, is used when it has no dot and at most eight
// characters.
void FormatTest::extensionForContentType_data() {
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("extension"); // null: none
    QTest::newRow("absent") << QString() << QString();
    QTest::newRow("blank") << " " << QString();
    QTest::newRow("only parameters") << "; charset=utf-8" << QString();
    QTest::newRow("table") << "application/pdf"
                           << ".pdf";
    QTest::newRow("case and parameters ignored") << " Application/PDF ; charset=binary"
                                                 << ".pdf";
    QTest::newRow("long vendor type from the table")
        << "application/vnd.openxmlformats-officedocument.wordprocessingml.document"
        << ".docx";
    QTest::newRow("table wins over the subtype rule") << "video/x-matroska"
                                                      << ".mkv";
    // "x-bzip2" becomes "bzip2", five characters, so ".bzip2" comes from the rule rather than the
    // table.
    QTest::newRow("short subtype without x-") << "application/x-bzip2"
                                              << ".bzip2";
    QTest::newRow("short subtype") << "image/avif"
                                   << ".avif";
    QTest::newRow("dotted subtype") << "image/vnd.microsoft.icon" << QString();
    // "shockwave" has nine characters after "x-" is removed, one over the limit.
    QTest::newRow("subtype longer than eight") << "application/x-shockwave" << QString();
    QTest::newRow("nothing after x-") << "application/x-" << QString();
    QTest::newRow("slash last") << "text/" << QString();
    QTest::newRow("no slash") << "binary" << QString();
}

void FormatTest::extensionForContentType() {
    QFETCH(QString, header);
    QFETCH(QString, extension);
    QCOMPARE(kvt::extensionForContentType(optional(header)), optional(extension));
}

// Columns give the two optional headers, whether the user chose the name, the current name and the
// link. A null disposition or type means that header is missing.
void FormatTest::resolveDownloadFileName_data() {
    QTest::addColumn<QString>("disposition");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<bool>("customName");
    QTest::addColumn<QString>("currentName");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("name");
    const QString link = QStringLiteral("https://example.com/dl/file.bin");
    const QString none;
    QTest::newRow("server name replaces the link's")
        << "attachment; filename=\"server.zip\"" << none << false << "file.bin" << link
        << "server.zip";
    // A name the user chose ignores the server's name but still gains an extension from the type
    // when it has none.
    QTest::newRow("user name kept, extension added")
        << "attachment; filename=\"server.zip\""
        << "application/pdf" << true << "report" << link << "report.pdf";
    QTest::newRow("extension from a type with parameters")
        << none << "application/pdf; charset=binary" << false << "report" << link << "report.pdf";
    // "archive.tar" already has an extension, so "application/zip" adds nothing.
    QTest::newRow("existing extension kept")
        << none << "application/zip" << false << "archive.tar" << link << "archive.tar";
    QTest::newRow("blank server name ignored")
        << "attachment; filename=\"  \"" << none << false << "file.bin" << link << "file.bin";
    // A blank current name falls back to the link's last segment, "file.bin".
    QTest::newRow("no name falls back to the link")
        << none << none << false << " " << link << "file.bin";
    // The server's name is cut at its last "\" or "/", so only "evil.exe" is used.
    QTest::newRow("server path reduced to its last segment")
        << "attachment; filename=\"..\\..\\evil.exe\"" << none << false << "file.bin" << link
        << "evil.exe";
    // "dir/" is not blank, so the link is not consulted. Its empty last segment gives "download",
    // and "text/plain" adds ".txt".
    QTest::newRow("empty last segment")
        << none << "text/plain" << false << "dir/" << link << "download.txt";
    QTest::newRow("nothing known") << none << none << false << ""
                                   << "not a link"
                                   << "download";
}

void FormatTest::resolveDownloadFileName() {
    QFETCH(QString, disposition);
    QFETCH(QString, contentType);
    QFETCH(bool, customName);
    QFETCH(QString, currentName);
    QFETCH(QString, link);
    QFETCH(QString, name);
    QCOMPARE(kvt::resolveDownloadFileName(optional(disposition), optional(contentType), customName,
                                          currentName, link),
             name);
}

// Each row checks lastPathSegment on the text and then hasExtension on the segment it returned.
// "\" and "/" both count as separators, and the segment is trimmed.
void FormatTest::pathSegmentAndExtension_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("segment");
    QTest::addColumn<bool>("extension");
    QTest::newRow("mixed separators") << "C:\\dl/sub\\ file.txt "
                                      << "file.txt" << true;
    QTest::newRow("no separator") << "plain"
                                  << "plain" << false;
    QTest::newRow("trailing separator") << "dir/"
                                        << "" << false;
    // A dot only counts as an extension when text comes both before and after it, so ".env" and
    // "name." have none.
    QTest::newRow("leading dot only") << ".env"
                                      << ".env" << false;
    QTest::newRow("trailing dot") << "name."
                                  << "name." << false;
    QTest::newRow("last of several dots") << "a.tar.gz"
                                          << "a.tar.gz" << true;
}

void FormatTest::pathSegmentAndExtension() {
    QFETCH(QString, text);
    QFETCH(QString, segment);
    QFETCH(bool, extension);
    QCOMPARE(kvt::lastPathSegment(text), segment);
    QCOMPARE(kvt::hasExtension(segment), extension);
}

// Only a leading "Exception: " with its blank is removed. Any other placement, or the prefix
// without its blank, is kept verbatim.
void FormatTest::describeError_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("prefix removed") << "Exception: disk full"
                                    << "disk full";
    QTest::newRow("prefix only at the start") << "An Exception: x"
                                              << "An Exception: x";
    QTest::newRow("prefix needs its blank") << "Exception:x"
                                            << "Exception:x";
    QTest::newRow("plain text kept") << "Server returned HTTP 416"
                                     << "Server returned HTTP 416";
}

void FormatTest::describeError() {
    QFETCH(QString, text);
    QFETCH(QString, message);
    QCOMPARE(kvt::describeError(text), message);
}

void FormatTest::describeErrorOfException() {
    // The exception's what() bytes are UTF-8 for "café", so the overload must decode them as UTF-8
    // before removing the prefix.
    QCOMPARE(kvt::describeError(std::runtime_error("Exception: caf\xc3\xa9 closed")),
             QStringLiteral("café closed"));
}

// Generates main with a non-GUI application and runs every private slot of FormatTest, including
// the slots defined below it.
QTEST_GUILESS_MAIN(FormatTest)
// One check for every place a link comes in: what a browser's address bar fetches is
// fetched, percent-encoded in the request where it must be; the rest is refused in words.
void FormatTest::checkLink_data() {
    // The request column holds the exact bytes the checked URL encodes to, and it stays empty for
    // refused links. The error column is empty exactly when the link can be fetched.
    QTest::addColumn<QString>("link");
    QTest::addColumn<QByteArray>("request"); // empty when refused
    QTest::addColumn<QString>("error");

    const QString onlyWeb = QStringLiteral("Only http and https URLs are supported.");
    QTest::newRow("plain") << "https://example.com/a.zip" << QByteArray("https://example.com/a.zip")
                           << "";
    QTest::newRow("blanks around")
        << "  http://example.com/a  " << QByteArray("http://example.com/a") << "";
    // The scheme and host are lower-cased while the path keeps its case.
    QTest::newRow("upper-case scheme")
        << "HTTPS://Example.com/A" << QByteArray("https://example.com/A") << "";
    // "|", blank, "{", "}" and "^" are percent-encoded, while existing escapes such as "%20" and
    // "%7C" stay as they are rather than being encoded again.
    QTest::newRow("bar in the query") << "http://h/p?family=Roboto|Open+Sans"
                                      << QByteArray("http://h/p?family=Roboto%7COpen+Sans") << "";
    QTest::newRow("blank in the path")
        << "http://h/a b.bin" << QByteArray("http://h/a%20b.bin") << "";
    QTest::newRow("braces, caret")
        << "http://h/c?x={y}^z" << QByteArray("http://h/c?x=%7By%7D%5Ez") << "";
    QTest::newRow("already encoded stays")
        << "http://h/a%20b?q=%7C" << QByteArray("http://h/a%20b?q=%7C") << "";
    // The non-ASCII host is converted to its ASCII-compatible form, and the path is encoded as
    // UTF-8 percent escapes.
    QTest::newRow("unicode host and path")
        << QString::fromUtf8("http://bücher.example/ä.txt")
        << QByteArray("http://xn--bcher-kva.example/%C3%A4.txt") << "";
    QTest::newRow("empty") << "   " << QByteArray() << "The link is empty.";
    // The NUL is inserted through arg because a string literal would end at it. A NUL and a line
    // break both give the control-character message before any scheme check.
    QTest::newRow("NUL inside") << QStringLiteral("http://h/a%1b").arg(QChar(0)) << QByteArray()
                                << "The link contains a control character.";
    QTest::newRow("line break inside")
        << "http://h/a\nb" << QByteArray() << "The link contains a control character.";
    QTest::newRow("ftp") << "ftp://h/file" << QByteArray() << onlyWeb;
    QTest::newRow("file") << "file:///etc/passwd" << QByteArray() << onlyWeb;
    // A missing host, a missing scheme and a blank in the host all produce the same message as a
    // non-web scheme.
    QTest::newRow("no host") << "http:///path" << QByteArray() << onlyWeb;
    QTest::newRow("no scheme") << "example.com/a" << QByteArray() << onlyWeb;
    QTest::newRow("blank in the host") << "http://exa mple.com/" << QByteArray() << onlyWeb;
}

// Checks the message, that isFetchable agrees with an empty message, and the encoded URL. A
// refused link must encode to empty bytes.
void FormatTest::checkLink() {
    QFETCH(QString, link);
    QFETCH(QByteArray, request);
    QFETCH(QString, error);
    const LinkCheck check = kvt::checkLink(link);
    QCOMPARE(check.error, error);
    QCOMPARE(check.isFetchable(), error.isEmpty());
    QCOMPARE(check.url.toEncoded(), request);
}

// The expected bytes are full JSON string literals with their quotes. Only quote, backslash and
// characters below 0x20 are escaped.
void FormatTest::jsonString_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("plain") << "abc" << QByteArray("\"abc\"");
    QTest::newRow("quote and backslash") << "a\"b\\c" << QByteArray("\"a\\\"b\\\\c\"");
    QTest::newRow("control characters")
        << QStringLiteral("a\n\t%1").arg(QChar(1)) << QByteArray("\"a\\n\\t\\u0001\"");
    QTest::newRow("non-ASCII as UTF-8")
        << QString::fromUtf8("naïve") << QByteArray("\"na\xC3\xAFve\"");
    QTest::newRow("empty") << "" << QByteArray("\"\"");
    QTest::newRow("every escape at once")
        << QStringLiteral("\"\\\b\f\n\r\t%1%2/").arg(QChar(0x1F), QChar(0x7F))
        << QByteArray("\"\\\"\\\\\\b\\f\\n\\r\\t\\u001f\x7F/\"");
}

void FormatTest::jsonString() {
    QFETCH(QString, text);
    QFETCH(QByteArray, json);
    QCOMPARE(kvt::jsonString(text), json);
    // Whatever it holds, a JSON reader gets the text back.
    const QJsonDocument read = QJsonDocument::fromJson("[" + json + "]");
    QCOMPARE(read.array().at(0).toString(), text);
}

#include "tst_format.moc"
