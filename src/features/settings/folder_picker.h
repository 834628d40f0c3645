#pragma once

#include "features/shared/pending_answer.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqml.h>

#include <optional>

namespace kvt {

// How a request to the folder picker ended.
struct FolderChoice {
    enum class Outcome { chosen, cancelled, failed };
    Outcome outcome = Outcome::cancelled;
    // The chosen folder's path, or the failure's text.
    QString text;
};

// The seam between the settings screen and whatever shows the folder picker: the screen asks
// with pick(), the one showing the picker (the system's folder dialog, or a test) listens to
// requested() and answers with choose(), cancel() or fail(). Each request is resumed exactly once:
// with that answer, or as cancelled when the picker goes away first (the screen closing).
class FolderPicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool pending READ isPending NOTIFY pendingChanged)

public:
    explicit FolderPicker(QObject* parent = nullptr);
    ~FolderPicker() override;

    // Asks for one existing folder; the confirm button reads acceptLabel. While a request is
    // pending, another one is answered as cancelled at once.
    QCoro::Task<FolderChoice> pick(QString acceptLabel);
    bool isPending() const { return m_request.has_value(); }

    Q_INVOKABLE void choose(const QString& path);
    // A folder picked as a URL; only a local folder can take downloads.
    Q_INVOKABLE void chooseUrl(const QUrl& folder);
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void fail(const QString& message);

    // For a picker that browses the folders itself.
    // The folder a path names (typed, so "~" is the home folder), when it exists; otherwise an
    // empty URL.
    Q_INVOKABLE QUrl folderUrl(const QString& path) const;
    // The path of a folder's URL as this system writes it.
    Q_INVOKABLE QString folderPath(const QUrl& folder) const;
    // The folder that holds a folder; an empty URL for the top of a drive.
    Q_INVOKABLE QUrl parentFolder(const QUrl& folder) const;
    // Where browsing starts: the preferred folder when it exists, otherwise the nearest of its
    // parents that does, otherwise the user's Downloads folder, otherwise the home folder.
    Q_INVOKABLE QUrl startFolder(const QString& preferred) const;

signals:
    void requested(const QString& acceptLabel);
    void pendingChanged();

private:
    void answer(FolderChoice choice);

    std::optional<PendingAnswer<FolderChoice>> m_request;
};

} // namespace kvt
