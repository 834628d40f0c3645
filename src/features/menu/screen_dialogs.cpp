#include "features/menu/screen_dialogs.h"

#include "features/menu/add_download_form.h"

#include <QCoroSignal>
#include <QPointer>

namespace kvt {

ScreenDialogs::~ScreenDialogs() {
    if (m_addOpen)
        closeAdd(std::nullopt);
    if (m_deleteOpen)
        closeDelete(std::nullopt);
}

QCoro::Task<std::optional<QList<DownloadRequest>>>
ScreenDialogs::showAddDownloadDialog(QString initialLinks) {
    // One dialog at a time: a second request while one is open answers nothing.
    if (m_addOpen)
        co_return std::nullopt;
    m_addOpen = true;
    m_addAnswer.reset();
    QPointer<ScreenDialogs> self(this);
    emit addDialogRequested(initialLinks);
    // The answer may have come while the request was being handled.
    if (self && m_addOpen)
        co_await qCoro(this, &ScreenDialogs::addDialogClosed);
    if (!self)
        co_return std::nullopt;
    co_return std::exchange(m_addAnswer, std::nullopt);
}

QCoro::Task<std::optional<DeleteChoice::Value>> ScreenDialogs::showDeleteDownloadDialog(int count) {
    if (m_deleteOpen)
        co_return std::nullopt;
    m_deleteOpen = true;
    m_deleteAnswer.reset();
    QPointer<ScreenDialogs> self(this);
    emit deleteDialogRequested(count);
    if (self && m_deleteOpen)
        co_await qCoro(this, &ScreenDialogs::deleteDialogClosed);
    if (!self)
        co_return std::nullopt;
    co_return std::exchange(m_deleteAnswer, std::nullopt);
}

void ScreenDialogs::acceptAdd(AddDownloadForm* form) {
    if (form)
        acceptAdd(form->requests());
    else
        cancelAdd();
}

void ScreenDialogs::acceptAdd(const QList<DownloadRequest>& requests) {
    closeAdd(requests);
}

void ScreenDialogs::cancelAdd() {
    closeAdd(std::nullopt);
}

void ScreenDialogs::chooseDelete(DeleteChoice::Value choice) {
    closeDelete(choice);
}

void ScreenDialogs::cancelDelete() {
    closeDelete(std::nullopt);
}

void ScreenDialogs::closeAdd(std::optional<QList<DownloadRequest>> answer) {
    if (!m_addOpen)
        return;
    m_addOpen = false;
    m_addAnswer = std::move(answer);
    emit addDialogClosed();
}

void ScreenDialogs::closeDelete(std::optional<DeleteChoice::Value> answer) {
    if (!m_deleteOpen)
        return;
    m_deleteOpen = false;
    m_deleteAnswer = answer;
    emit deleteDialogClosed();
}

} // namespace kvt
