#include "features/settings/folder_picker.h"

#include <QDir>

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

void FolderPicker::answer(FolderChoice choice) {
    // An answer nobody asked for is dropped.
    const std::optional<PendingAnswer<FolderChoice>> request = std::exchange(m_request, {});
    if (!request)
        return;
    emit pendingChanged();
    request->answer(std::move(choice));
}

} // namespace kvt
