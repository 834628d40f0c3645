#include "features/settings/folder_picker.h"

#include <QCoroSignal>
#include <QDir>
#include <QPointer>

namespace kvt {

FolderPicker::FolderPicker(QObject* parent) : QObject(parent) {}

QCoro::Task<FolderChoice> FolderPicker::pick(QString acceptLabel) {
    QPointer<FolderPicker> self(this);
    m_answer.reset();
    m_pending = true;
    emit pendingChanged();
    emit requested(acceptLabel);
    // The one showing the picker may have answered at once.
    if (self && !m_answer)
        co_await qCoro(this, &FolderPicker::answered);
    if (!self)
        co_return FolderChoice{};
    FolderChoice choice = m_answer.value_or(FolderChoice{});
    m_answer.reset();
    co_return choice;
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
    if (!m_pending)
        return;
    m_pending = false;
    m_answer = std::move(choice);
    emit pendingChanged();
    emit answered();
}

} // namespace kvt
