#pragma once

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
// requested() and answers with choose(), cancel() or fail().
class FolderPicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool pending READ isPending NOTIFY pendingChanged)

public:
    explicit FolderPicker(QObject* parent = nullptr);

    // Asks for one existing folder; the confirm button reads acceptLabel.
    QCoro::Task<FolderChoice> pick(QString acceptLabel);
    bool isPending() const { return m_pending; }

    Q_INVOKABLE void choose(const QString& path);
    // A folder picked as a URL; only a local folder can take downloads.
    Q_INVOKABLE void chooseUrl(const QUrl& folder);
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void fail(const QString& message);

signals:
    void requested(const QString& acceptLabel);
    void pendingChanged();
    void answered();

private:
    void answer(FolderChoice choice);

    bool m_pending = false;
    std::optional<FolderChoice> m_answer;
};

} // namespace kvt
