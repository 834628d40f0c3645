#pragma once

#include "core/downloads/download_item.h"
#include "features/shared/pending_answer.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kvt {

class AddDownloadForm;

// What the delete download dialog answers.
namespace DeleteChoice {
Q_NAMESPACE
QML_ELEMENT
enum Value { AppOnly, AppAndFile };
Q_ENUM_NS(Value)
} // namespace DeleteChoice

// The main screen's dialogs as its commands wait for them. The screen shows a dialog when asked
// (addDialogRequested, deleteDialogRequested) and hands its answer back; a test answers the same
// requests without any screen. Each request gets its own answer and is resumed exactly once:
// with the dialog's answer, or with nothing when the dialog is dismissed or this object goes
// away with the screen (a new width band, the window closing) while the dialog is open.
class ScreenDialogs : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    using QObject::QObject;
    ~ScreenDialogs() override;

    // The requests of the add dialog, or none when it was cancelled or dismissed. The link field
    // starts with the text given. While the add dialog is open for one request, another one is
    // answered with nothing at once.
    QCoro::Task<std::optional<QList<DownloadRequest>>>
    showAddDownloadDialog(QString initialLinks = {});
    // The choice, or none when the dialog was cancelled or dismissed. One request at a time, as
    // for the add dialog. The title and question name the downloads.
    QCoro::Task<std::optional<DeleteChoice::Value>>
    showDeleteDownloadDialog(int count, QString title = {}, QString question = {});
    // Whether to go on with stopping (and discarding what was received), or none when cancelled
    // or dismissed. One request at a time.
    QCoro::Task<std::optional<bool>> showStopDownloadDialog(QString question);
    // The same question for a pause that starts downloads over (answered as the stop one).
    QCoro::Task<std::optional<bool>> showPauseDownloadDialog(QString question);
    // Links already in the list: true downloads them again, false shows the one listed, none
    // when dismissed. Answered as the stop question, declineStop giving false.
    QCoro::Task<std::optional<bool>> showAlreadyListedDialog(QString question);
    // A download whose file the folder already holds: true fetches it again, false shows the
    // download, none when dismissed. Answered as the question above.
    QCoro::Task<std::optional<bool>> showAlreadyDownloadedDialog(QString question);

    // Answers of the dialogs to the request they are open for; without an open request they do
    // nothing.
    Q_INVOKABLE void acceptAdd(kvt::AddDownloadForm* form);
    void acceptAdd(const QList<DownloadRequest>& requests);
    Q_INVOKABLE void cancelAdd();
    // remember: the user ticked "Remember my choice"; read with deleteRemembered() once the
    // answer has arrived.
    Q_INVOKABLE void chooseDelete(kvt::DeleteChoice::Value choice, bool remember = false);
    bool deleteRemembered() const { return m_deleteRemembered; }
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void confirmStop();
    Q_INVOKABLE void cancelStop();
    Q_INVOKABLE void declineStop();

signals:
    void addDialogRequested(const QString& initialLinks);
    void deleteDialogRequested(int count, const QString& title, const QString& question);
    void stopDialogRequested(const QString& question);
    void pauseDialogRequested(const QString& question);
    void alreadyListedDialogRequested(const QString& question);
    void alreadyDownloadedDialogRequested(const QString& question);

private:
    // One yes-or-no question at a time (stop, pause, already listed): the dialog that `request`
    // asks for, and the user's answer, or none while another question is open.
    QCoro::Task<std::optional<bool>> askYesNo(void (ScreenDialogs::*request)(const QString&),
                                              QString question);
    std::optional<PendingAnswer<QList<DownloadRequest>>> m_add;
    std::optional<PendingAnswer<DeleteChoice::Value>> m_delete;
    std::optional<PendingAnswer<bool>> m_stop;
    bool m_deleteRemembered = false;
};

} // namespace kvt
