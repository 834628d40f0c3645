// The file-name rules, fed a response's Content-Disposition and Content-Type, the download's
// current name and its link. Input: those four texts and a flag, one per line:
//   <"1" for a name the user chose>\n<disposition>\n<content type>\n<current name>\n<link>
// A line holding only "~" stands for an absent header.
// Whatever comes in, the name a file is written under must be one the file system takes.

#include "core/util/format.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

void check(bool condition, const char* what, const QString& name) {
    if (condition)
        return;
    std::fprintf(stderr, "%s: \"%s\"\n", what, name.toUtf8().constData());
    std::abort();
}

bool isDeviceName(const QString& name) {
    // The part before the first dot, blanks at its end aside, in any case.
    QString stem = name.section(QLatin1Char('.'), 0, 0);
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    stem = stem.toUpper();
    for (const char* device : {"CON", "PRN", "AUX", "NUL"})
        if (stem == QLatin1String(device))
            return true;
    if (stem.size() == 4 &&
        (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))) {
        const QChar digit = stem.at(3);
        return digit >= QLatin1Char('1') && digit <= QLatin1Char('9');
    }
    return false;
}

// What the download folder will be asked to create: a sanitized name, possibly with a
// " (n)" before its extension.
void checkStorable(const QString& name) {
    check(!name.isEmpty(), "empty name", name);
    check(name != QLatin1String(".") && name != QLatin1String(".."), "dot name", name);
    check(name.size() <= 180, "longer than 180 characters", name);
    // Linux file systems count bytes; room is kept for a " (1234)" the unique-name step adds.
    check(name.toUtf8().size() <= 255 - 8, "longer than 247 bytes", name);
    for (const QChar c : name) {
        check(c.unicode() >= 32, "control character", name);
        check(!QStringView(u"<>:\"/\\|?*").contains(c), "reserved character", name);
    }
    check(!name.endsWith(QLatin1Char('.')) && !name.endsWith(QLatin1Char(' ')),
          "trailing dot or blank", name);
    check(!name.startsWith(QLatin1Char('.')), "hidden name", name);
    for (const char32_t code : name.toUcs4())
        check(QChar::category(code) != QChar::Other_Format, "invisible format character", name);
    check(!isDeviceName(name), "device name", name);
}

std::optional<QString> field(const QByteArray& line) {
    if (line == "~")
        return std::nullopt;
    return QString::fromUtf8(line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<QByteArray> lines = input.split('\n');
    while (lines.size() < 5)
        lines.append(QByteArray());
    const bool customName = lines[0] == "1";
    const std::optional<QString> disposition = field(lines[1]);
    const std::optional<QString> contentType = field(lines[2]);
    const QString currentName = QString::fromUtf8(lines[3]);
    const QString link = QString::fromUtf8(lines[4]);

    const QString resolved =
        kvt::resolveDownloadFileName(disposition, contentType, customName, currentName, link);
    check(!resolved.isEmpty(), "empty resolved name", resolved);
    check(!resolved.contains(QLatin1Char('/')) && !resolved.contains(QLatin1Char('\\')),
          "resolved name with a path separator", resolved);
    checkStorable(kvt::sanitize(resolved));

    const QString fromLink = kvt::fileNameFromUrl(link);
    check(!fromLink.isEmpty(), "empty name from the link", fromLink);
    checkStorable(kvt::sanitize(fromLink));
    if (const std::optional<QString> fromHeader = kvt::fileNameFromContentDisposition(disposition))
        checkStorable(kvt::sanitize(*fromHeader));
    // Any text at all, the current name included, comes out storable.
    checkStorable(kvt::sanitize(currentName));
    checkStorable(kvt::sanitize(QString::fromUtf8(input)));
    if (const std::optional<QString> extension = kvt::extensionForContentType(contentType))
        check(extension->startsWith(QLatin1Char('.')) && extension->size() >= 2,
              "extension without its dot", *extension);
    return 0;
}
