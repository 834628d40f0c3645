/*
 * Connects a screen that awaits a folder with whatever shows a picker. pick stores one open answer
 * in m_request and emits requested; choose, chooseUrl, cancel or fail then settle it through
 * answer, which clears the slot and emits pendingChanged. The destructor cancels an open request.
 * The remaining methods turn typed paths and folder URLs into existing local folders, for a picker
 * that browses by itself.
 */
#include "features/settings/folder_picker.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kvt {

FolderPicker::FolderPicker(QObject* parent) : QObject(parent) {}

FolderPicker::~FolderPicker() {
    // Whoever waits for the picker is told it was cancelled; this object is gone by then.
    if (const std::optional<PendingAnswer<FolderChoice>> request = std::exchange(m_request, {}))
        request->cancel();
}

QCoro::Task<FolderChoice> FolderPicker::pick(QString acceptLabel) {
    if (m_request)
        co_return FolderChoice{};
    const PendingAnswer<FolderChoice> answer;
    m_request = answer;
    emit pendingChanged();
    emit requested(acceptLabel);
    // Nothing of this object is touched after the wait: it may be gone by then.
    const std::optional<FolderChoice> choice = co_await answer;
    // An empty answer becomes a default choice, which reads as cancelled with empty text.
    co_return choice.value_or(FolderChoice{});
}

void FolderPicker::choose(const QString& path) {
    answer({FolderChoice::Outcome::chosen, path});
}

void FolderPicker::chooseUrl(const QUrl& folder) {
    if (!folder.isLocalFile()) {
        fail(QStringLiteral("%1 is not a folder on this computer.")
                 .arg(folder.toDisplayString(QUrl::PreferLocalFile)));
        return;
    }
    choose(QDir::toNativeSeparators(folder.toLocalFile()));
}

void FolderPicker::cancel() {
    answer({FolderChoice::Outcome::cancelled, {}});
}

void FolderPicker::fail(const QString& message) {
    answer({FolderChoice::Outcome::failed, message});
}

QUrl FolderPicker::folderUrl(const QString& path) const {
    QString text = path.trimmed();
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/")))
        text = QDir::homePath() + text.mid(1);
    if (text.startsWith(QLatin1String("file:")))
        text = QUrl(text).toLocalFile();
    if (text.isEmpty() || QDir::isRelativePath(text))
        return {};
    const QFileInfo folder(text);
    if (!folder.isDir())
        return {};
    return QUrl::fromLocalFile(QDir::cleanPath(folder.absoluteFilePath()));
}

QString FolderPicker::folderPath(const QUrl& folder) const {
    return folder.isLocalFile() ? QDir::toNativeSeparators(folder.toLocalFile()) : QString();
}

QUrl FolderPicker::parentFolder(const QUrl& folder) const {
    if (!folder.isLocalFile())
        return {};
    QDir dir(folder.toLocalFile());
    if (!dir.cdUp())
        return {};
    return QUrl::fromLocalFile(dir.absolutePath());
}

QUrl FolderPicker::startFolder(const QString& preferred) const {
    // Climbs towards the root. For "/home/u/gone/deeper" with only "/home/u" existing, it tries
    // the full path, then "/home/u/gone", then returns "/home/u". The loop ends when a path is its
    // own parent, as "/" is.
    for (QString path = preferred.trimmed(); !path.isEmpty() && !QDir::isRelativePath(path);) {
        if (const QUrl url = folderUrl(path); !url.isEmpty())
            return url;
        const QString parent = QFileInfo(QDir::cleanPath(path)).path();
        if (parent == QDir::cleanPath(path))
            break;
        path = parent;
    }
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (const QUrl url = folderUrl(downloads); !url.isEmpty())
        return url;
    return QUrl::fromLocalFile(QDir::homePath());
}

void FolderPicker::answer(FolderChoice choice) {
    // An answer nobody asked for is dropped.
    const std::optional<PendingAnswer<FolderChoice>> request = std::exchange(m_request, {});
    if (!request)
        return;
    emit pendingChanged();
    request->answer(std::move(choice));
}

} // namespace kvt
