#pragma once

#include "core/downloads/download_item.h"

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
// requests without any screen.
class ScreenDialogs : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    using QObject::QObject;
    // Dialogs still open answer nothing, so that no command waits for ever.
    ~ScreenDialogs() override;

    // The requests of the add dialog, or none when it was cancelled or dismissed. The link field
    // starts with the text given.
    QCoro::Task<std::optional<QList<DownloadRequest>>>
    showAddDownloadDialog(QString initialLinks = {});
    // The choice, or none when the dialog was cancelled or dismissed.
    QCoro::Task<std::optional<DeleteChoice::Value>> showDeleteDownloadDialog(int count);

    bool isAddDialogOpen() const { return m_addOpen; }
    bool isDeleteDialogOpen() const { return m_deleteOpen; }

    // Answers of the dialogs.
    Q_INVOKABLE void acceptAdd(kvt::AddDownloadForm* form);
    void acceptAdd(const QList<DownloadRequest>& requests);
    Q_INVOKABLE void cancelAdd();
    Q_INVOKABLE void chooseDelete(kvt::DeleteChoice::Value choice);
    Q_INVOKABLE void cancelDelete();

signals:
    void addDialogRequested(const QString& initialLinks);
    void deleteDialogRequested(int count);
    void addDialogClosed();
    void deleteDialogClosed();

private:
    void closeAdd(std::optional<QList<DownloadRequest>> answer);
    void closeDelete(std::optional<DeleteChoice::Value> answer);

    bool m_addOpen = false;
    bool m_deleteOpen = false;
    std::optional<QList<DownloadRequest>> m_addAnswer;
    std::optional<DeleteChoice::Value> m_deleteAnswer;
};

} // namespace kvt
