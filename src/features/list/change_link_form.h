#pragma once

#include "core/downloads/download_manager.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kvt {

// The "Change link" dialog's rules: the new link is checked like the add dialog's links, then
// asked for its file; the same file keeps the bytes on disk, another one starts over once the
// user agrees. The typed link stays through every error.
class ChangeLinkForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kvt::DownloadManager* manager READ manager WRITE setManager NOTIFY wiringChanged)
    Q_PROPERTY(kvt::DownloadItem* item READ item WRITE setItem NOTIFY wiringChanged)
    Q_PROPERTY(QString linkText READ linkText WRITE setLinkText NOTIFY linkTextChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(Stage stage READ stage NOTIFY stateChanged)

public:
    enum Stage {
        Editing,     // the user types the link
        Checking,    // the new link is being asked for its file
        AskStartOver // it gives another file: the user chooses to start over or not
    };
    Q_ENUM(Stage)

    using QObject::QObject;

    DownloadManager* manager() const { return m_manager; }
    void setManager(DownloadManager* manager);
    DownloadItem* item() const { return m_item; }
    void setItem(DownloadItem* item);
    const QString& linkText() const { return m_linkText; }
    // Editing the link clears a shown error.
    void setLinkText(const QString& text);
    const QString& errorText() const { return m_errorText; }
    Stage stage() const { return m_stage; }

    // Checks the typed link and asks it for its file; the answer comes as done() or a new stage.
    Q_INVOKABLE void submit();
    // The user agreed to start over with the other file.
    Q_INVOKABLE void startOver();
    // Back to editing, the typed link kept.
    Q_INVOKABLE void cancelStartOver();

signals:
    void wiringChanged();
    void linkTextChanged();
    void stateChanged();
    // The link is changed and the download goes on.
    void done();

private:
    void onChecked(DownloadItem* item, const QString& link, DownloadManager::LinkMatch match,
                   const QString& message);
    void apply(bool keepBytes);
    void setState(Stage stage, const QString& error);

    QPointer<DownloadManager> m_manager;
    QPointer<DownloadItem> m_item;
    QMetaObject::Connection m_connection;
    QString m_linkText;
    // The link being checked or agreed on, trimmed.
    QString m_checkedLink;
    QString m_errorText;
    Stage m_stage = Editing;
};

} // namespace kvt
