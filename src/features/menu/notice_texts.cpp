/*
 * Builds the wording of the main screen's notices from counts, file names and outcome flags. The
 * count-based notices share counted, which returns a fixed "nothing to do" sentence when the count
 * is zero or less and otherwise adds the plural "s" through plural. File names are shown inside
 * curly quotes.
 */
#include "features/menu/notice_texts.h"

namespace kvt::notices {

namespace {

QString plural(int count) {
    return count == 1 ? QString() : QStringLiteral("s");
}

// Example: counted("Paused", 3, ...) gives "Paused 3 downloads.", a count of 1 drops the "s", and
// 0 or a negative count returns the none text as is.
QString counted(const char* verb, int count, const char* none) {
    if (count <= 0)
        return QString::fromLatin1(none);
    return QStringLiteral("%1 %2 download%3.")
        .arg(QString::fromLatin1(verb), QString::number(count), plural(count));
}

} // namespace

QString openFailed(const QString& fileName, bool fileThere) {
    const QString name = QStringLiteral("\u201C%1\u201D").arg(fileName);
    if (!fileThere)
        return QStringLiteral("Could not open %1: the file is no longer there.").arg(name);
    return QStringLiteral("Could not open %1: no program opens this kind of file.").arg(name);
}

QString hashing(const QString& fileName) {
    return QStringLiteral("Computing the SHA-256 of \u201C%1\u201D\u2026").arg(fileName);
}

QString hashCopied(const QString& fileName) {
    return QStringLiteral("SHA-256 of \u201C%1\u201D copied.").arg(fileName);
}

QString hashFailed(const QString& fileName, bool fileGone, const QString& reason) {
    const QString name = QStringLiteral("\u201C%1\u201D").arg(fileName);
    if (fileGone)
        return QStringLiteral("Could not compute the SHA-256 of %1: the file is no longer there.")
            .arg(name);
    return QStringLiteral("Could not compute the SHA-256 of %1: %2.").arg(name, reason);
}

// Only an exact count of 1 takes the singular sentence; any other count, including 0, takes the
// numbered plural.
QString added(int count, bool usageLimitReached) {
    if (usageLimitReached) {
        return count == 1
                   ? QStringLiteral("Download added. It will start once the usage limit is raised.")
                   : QStringLiteral("Added %1 downloads. They will start once the usage limit is "
                                    "raised.")
                         .arg(count);
    }
    return count == 1 ? QStringLiteral("Download added.")
                      : QStringLiteral("Added %1 downloads.").arg(count);
}

QString started(int count) {
    return counted("Started", count, "Nothing to start.");
}
QString paused(int count) {
    return counted("Paused", count, "Nothing to pause.");
}
QString stopped(int count) {
    return counted("Stopped", count, "Nothing to stop.");
}

QString deleted(int count, bool withFiles, bool toTrash) {
    QString text = QStringLiteral("Deleted %1 download%2").arg(count).arg(plural(count));
    // With the files sent to the trash, the sentence is replaced whole, and its second arg fills
    // both %2 markers so the nouns agree. For 2 it reads "Removed 2 downloads and moved the files
    // to the trash.", and for 1 both nouns stay singular.
    if (withFiles && toTrash)
        text = QStringLiteral("Removed %1 download%2 and moved the file%2 to the trash")
                   .arg(count)
                   .arg(plural(count));
    else if (withFiles)
        text += QStringLiteral(" and the file") + plural(count);
    return text + QLatin1Char('.');
}

} // namespace kvt::notices
