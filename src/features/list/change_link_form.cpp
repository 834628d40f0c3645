/*
 * Moves the dialog through Editing, Checking and AskStartOver. submit() checks the trimmed link
 * and asks the manager about it. The manager's newLinkChecked answer reaches onChecked(), which
 * does one of three things: changes the link keeping the bytes, asks to start over, or goes back
 * to editing with a message. setState() signals only on a real change of stage or error.
 */
#include "features/list/change_link_form.h"

#include "core/util/links.h"

namespace kvt {

void ChangeLinkForm::setManager(DownloadManager* manager) {
    if (m_manager == manager)
        return;
    // The previous manager's connection goes first, so only the current manager's answers reach
    // onChecked().
    disconnect(m_connection);
    m_manager = manager;
    if (manager)
        m_connection =
            connect(manager, &DownloadManager::newLinkChecked, this, &ChangeLinkForm::onChecked);
    emit wiringChanged();
}

void ChangeLinkForm::setItem(DownloadItem* item) {
    if (m_item == item)
        return;
    m_item = item;
    emit wiringChanged();
}

void ChangeLinkForm::setLinkText(const QString& text) {
    if (text == m_linkText)
        return;
    m_linkText = text;
    emit linkTextChanged();
    // Typing clears the error only while editing; a check or question in progress keeps its stage.
    if (m_stage == Editing)
        setState(Editing, {});
}

void ChangeLinkForm::setState(Stage stage, const QString& error) {
    if (stage == m_stage && error == m_errorText)
        return;
    m_stage = stage;
    m_errorText = error;
    emit stateChanged();
}

void ChangeLinkForm::submit() {
    if (m_stage != Editing)
        return;
    const QString link = m_linkText.trimmed();
    if (link.isEmpty()) {
        setState(Editing, QStringLiteral("Paste the new link."));
        return;
    }
    // The same check as the add dialog's: a link taken here is one the engine fetches.
    if (!checkLink(link).isFetchable()) {
        setState(Editing, QStringLiteral("Not a valid http(s) link: ") + link);
        return;
    }
    if (!m_manager || !m_item || !m_manager->canChangeLink(m_item)) {
        setState(Editing, QStringLiteral("The link of this download cannot be changed now."));
        return;
    }
    // Kept trimmed, because onChecked() drops any answer whose link is not exactly this text.
    m_checkedLink = link;
    setState(Checking, {});
    m_manager->checkNewLink(m_item, link);
}

void ChangeLinkForm::onChecked(DownloadItem* item, const QString& link,
                               DownloadManager::LinkMatch match, const QString& message) {
    // Only the answer to this dialog's own question.
    if (m_stage != Checking || item != m_item || link != m_checkedLink)
        return;
    switch (match) {
    case DownloadManager::LinkMatches:
        apply(true);
        return;
    case DownloadManager::LinkDiffers:
        setState(AskStartOver, {});
        return;
    case DownloadManager::LinkUnusable:
        setState(Editing, message.isEmpty() ? QStringLiteral("The new link gave no usable answer.")
                                            : message);
        return;
    }
}

void ChangeLinkForm::startOver() {
    if (m_stage == AskStartOver)
        apply(false);
}

void ChangeLinkForm::cancelStartOver() {
    if (m_stage == AskStartOver)
        setState(Editing, {});
}

void ChangeLinkForm::apply(bool keepBytes) {
    // keepBytes is true only after LinkMatches; startOver() passes false. Either way the form ends
    // in Editing, so it can be used again.
    if (m_manager && m_item && m_manager->changeLink(m_item, m_checkedLink, keepBytes)) {
        setState(Editing, {});
        emit done();
        return;
    }
    // A refused change leaves the typed link in place, so the user can retry.
    setState(Editing, QStringLiteral("The link of this download cannot be changed now."));
}

} // namespace kvt
