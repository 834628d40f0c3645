/*
 * Builds the wording of confirmation dialogs from the names of the downloads concerned, choosing
 * singular or plural sentences by how many there are. A single name is shown quoted; several are
 * joined by listNames, which caps how many appear and counts the rest.
 */
#include "features/menu/confirm_texts.h"

#include "core/util/format.h"

namespace kvt::confirm {

namespace {

QString quoted(const QString& name) {
    return QStringLiteral("\u201C%1\u201D").arg(name);
}

QString downloads(qsizetype count) {
    // Only a count of exactly one is singular; zero reads "0 downloads".
    return count == 1 ? QStringLiteral("1 download") : QStringLiteral("%1 downloads").arg(count);
}

} // namespace

QString listNames(const QStringList& names, int shown) {
    // Names that fit within shown are listed whole: one name quoted, several joined unquoted with
    // commas, and an empty list gives an empty string. Beyond that, the first shown names are
    // followed by the count of the rest: five names with shown 3 give "a, b, c and 2 more".
    if (names.size() <= shown)
        return names.size() == 1 ? quoted(names.first()) : names.join(QStringLiteral(", "));
    return QStringLiteral("%1 and %2 more")
        .arg(names.first(shown).join(QStringLiteral(", ")))
        .arg(names.size() - shown);
}

QString deleteTitle(const QStringList& names, const QString& kind) {
    // A kind switches to counted wording even for one name: three names with kind "paused" give
    // "Delete 3 paused downloads?", while one name without a kind is quoted by itself.
    if (names.size() == 1 && kind.isEmpty())
        return QStringLiteral("Delete %1?").arg(quoted(names.first()));
    const QString what = kind.isEmpty() ? downloads(names.size())
                                        : QStringLiteral("%1 %2 download%3")
                                              .arg(names.size())
                                              .arg(kind)
                                              .arg(names.size() == 1 ? "" : "s");
    return QStringLiteral("Delete %1?").arg(what);
}

QString deleteQuestion(const QStringList& names) {
    if (names.size() == 1)
        return QStringLiteral("Remove %1 from KVT, or also delete its file from the download "
                              "location?")
            .arg(quoted(names.first()));
    return QStringLiteral("Remove %1 from KVT, or also delete their files from the download "
                          "location?")
        .arg(listNames(names));
}

QString stopQuestion(const QStringList& names, qint64 discardedBytes) {
    // Several names get their count followed by the capped list in parentheses; discardedBytes is
    // one total for the whole group.
    const QString what = names.size() == 1 ? quoted(names.first())
                                           : QStringLiteral("%1 (%2)").arg(downloads(names.size()),
                                                                           listNames(names));
    return QStringLiteral("Stop and discard %1 of %2?").arg(formatBytes(discardedBytes), what);
}

QString pauseQuestion(const QStringList& names) {
    if (names.size() == 1)
        return QStringLiteral(
                   "This server cannot resume. Pausing will start %1 over. Pause anyway?")
            .arg(quoted(names.first()));
    return QStringLiteral("These servers cannot resume. Pausing will start %1 (%2) over. Pause "
                          "anyway?")
        .arg(downloads(names.size()), listNames(names));
}

QString alreadyListedQuestion(const QStringList& names) {
    if (names.size() == 1)
        return QStringLiteral("%1 is already in your list.").arg(quoted(names.first()));
    // The plural sentence puts the count first and the capped name list in parentheses after it.
    return QStringLiteral("%1 of these links are already in your list (%2).")
        .arg(names.size())
        .arg(listNames(names));
}

QString alreadyDownloadedQuestion(const QString& name) {
    return QStringLiteral("%1 is already in your download folder, the same size and date as the "
                          "server's file.")
        .arg(quoted(name));
}

} // namespace kvt::confirm
