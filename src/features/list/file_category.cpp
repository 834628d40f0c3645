/*
 * Sorts a file name into one of the sidebar's categories: a fixed table of lowercase extensions is
 * tried first, and only an extension it lacks goes to Qt's MIME database, matched by name alone so
 * no file is read.
 */
#include "features/list/file_category.h"

#include <QHash>
#include <QMimeDatabase>

namespace kvt {

namespace {

const QHash<QString, FileCategory>& extensionTable() {
    // An immediately invoked lambda fills a function-local static, so the table is built once, on
    // the first call, and the language makes that first build thread-safe. No extension appears in
    // two categories, so no insert overwrites another.
    static const QHash<QString, FileCategory> table = [] {
        QHash<QString, FileCategory> t;
        const auto add = [&t](FileCategory category, std::initializer_list<const char*> names) {
            for (const char* name : names)
                t.insert(QString::fromLatin1(name), category);
        };
        add(FileCategory::Documents, {"pdf", "doc", "docx", "odt", "txt", "rtf", "xls", "xlsx",
                                      "ods", "ppt", "pptx", "odp", "epub", "md", "csv"});
        add(FileCategory::Movies,
            {"mp4", "mkv", "avi", "mov", "webm", "wmv", "flv", "m4v", "mpg", "mpeg"});
        add(FileCategory::Music, {"mp3", "flac", "ogg", "oga", "opus", "wav", "m4a", "aac", "wma"});
        // Packages and images of consoles and handhelds; installers and disc images of any
        // kind are not games by their type alone.
        add(FileCategory::Games,
            {"apk", "xapk", "nsp", "xci", "3ds", "cia", "gba", "nds", "wad", "pak"});
        return t;
    }();
    return table;
}

} // namespace

FileCategory fileCategory(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // ".bashrc" is a hidden file's name, not an extension.
    if (dot <= 0 || dot == fileName.size() - 1)
        return FileCategory::Others;
    // Lowercased because every key in the table is lowercase, so "Movie.MKV" finds "mkv".
    const QString extension = fileName.mid(dot + 1).toLower();
    if (const auto known = extensionTable().constFind(extension);
        known != extensionTable().constEnd())
        return *known;

    // One database serves every call; MatchExtension keeps the lookup to the name, so no file has
    // to exist on disk.
    static const QMimeDatabase mimeTypes;
    const QString type = mimeTypes.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name();
    if (type.startsWith(QLatin1String("text/")) || type == QLatin1String("application/pdf"))
        return FileCategory::Documents;
    if (type.startsWith(QLatin1String("video/")))
        return FileCategory::Movies;
    if (type.startsWith(QLatin1String("audio/")))
        return FileCategory::Music;
    return FileCategory::Others;
}

} // namespace kvt
