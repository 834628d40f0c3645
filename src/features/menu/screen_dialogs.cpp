/*
 * Turns the screen's dialogs into awaitable questions. Each show method stores an open answer in
 * its slot, emits the signal the screen listens to, and suspends until an accept, choose, confirm,
 * decline or cancel call settles that slot. The add and delete dialogs each have their own slot,
 * while the four yes-or-no questions share m_stop, so only one of them can be open at a time. A
 * second request for a busy slot gets nothing at once, and the destructor settles every open slot
 * with nothing.
 */
#include "features/menu/screen_dialogs.h"

#include "features/menu/add_download_form.h"

#include <utility>

namespace kvt {

namespace {

// Hands the open request its answer and closes it.
template <typename T>
void settle(std::optional<PendingAnswer<T>>& request, std::optional<T> answer) {
    if (!request)
        return;
    // The slot is emptied before the answer is handed on, so should the answer resume the waiting
    // command at once, that command finds no request open and may ask again.
    const PendingAnswer<T> open = *std::exchange(request, std::nullopt);
    open.answer(std::move(answer));
}

} // namespace

ScreenDialogs::~ScreenDialogs() {
    settle(m_add, {});
    settle(m_delete, {});
    settle(m_stop, {});
}

QCoro::Task<std::optional<QList<DownloadRequest>>>
ScreenDialogs::showAddDownloadDialog(QString initialLinks) {
    if (m_add)
        co_return std::nullopt;
    const PendingAnswer<QList<DownloadRequest>> answer;
    m_add = answer;
    emit addDialogRequested(initialLinks);
    // Nothing of this object is touched after the wait: it may be gone by then.
    co_return co_await answer;
}

QCoro::Task<std::optional<DeleteChoice::Value>>
ScreenDialogs::showDeleteDownloadDialog(int count, QString title, QString question) {
    if (m_delete)
        co_return std::nullopt;
    const PendingAnswer<DeleteChoice::Value> answer;
    m_delete = answer;
    // Cleared for each request so a previous dialog's "remember" tick does not carry into this
    // answer.
    m_deleteRemembered = false;
    emit deleteDialogRequested(count, title, question);
    co_return co_await answer;
}

QCoro::Task<std::optional<bool>> ScreenDialogs::showStopDownloadDialog(QString question) {
    return askYesNo(&ScreenDialogs::stopDialogRequested, std::move(question));
}

QCoro::Task<std::optional<bool>> ScreenDialogs::showPauseDownloadDialog(QString question) {
    return askYesNo(&ScreenDialogs::pauseDialogRequested, std::move(question));
}

QCoro::Task<std::optional<bool>> ScreenDialogs::showAlreadyListedDialog(QString question) {
    return askYesNo(&ScreenDialogs::alreadyListedDialogRequested, std::move(question));
}

QCoro::Task<std::optional<bool>> ScreenDialogs::showAlreadyDownloadedDialog(QString question) {
    return askYesNo(&ScreenDialogs::alreadyDownloadedDialogRequested, std::move(question));
}

QCoro::Task<std::optional<bool>>
ScreenDialogs::askYesNo(void (ScreenDialogs::*request)(const QString&), QString question) {
    if (m_stop)
        co_return std::nullopt;
    const PendingAnswer<bool> answer;
    m_stop = answer;
    emit(this->*request)(question);
    co_return co_await answer;
}

void ScreenDialogs::acceptAdd(AddDownloadForm* form) {
    if (form)
        acceptAdd(form->requests());
    else
        cancelAdd();
}

void ScreenDialogs::acceptAdd(const QList<DownloadRequest>& requests) {
    settle(m_add, std::optional(requests));
}

void ScreenDialogs::cancelAdd() {
    settle(m_add, {});
}

void ScreenDialogs::chooseDelete(DeleteChoice::Value choice, bool remember) {
    // Stored before settling so the waiting command can read deleteRemembered once it resumes; an
    // answer without an open request leaves the flag alone.
    if (m_delete)
        m_deleteRemembered = remember;
    settle(m_delete, std::optional(choice));
}

void ScreenDialogs::cancelDelete() {
    settle(m_delete, {});
}

void ScreenDialogs::confirmStop() {
    settle(m_stop, std::optional(true));
}

void ScreenDialogs::cancelStop() {
    settle(m_stop, {});
}

void ScreenDialogs::declineStop() {
    settle(m_stop, std::optional(false));
}

} // namespace kvt
