#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace kvt {

// The downloads whose file name their folder already has, waiting for the user to say what to do
// (the "ask" way of the settings). Each waits here, oldest first; the screen shows the first one
// in its dialog and answers it through answer(), as a test does. A download that is paused,
// stopped or removed meanwhile takes its question back. Nothing here blocks: a download's run
// waits for its own answer, every other download goes on.
class ExistingFileQuestions : public QObject {
    Q_OBJECT
    // Whether a question waits, and how many.
    Q_PROPERTY(bool pending READ pending NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    // The first question: the name the folder already has, and what is known of both files.
    Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
    Q_PROPERTY(QString folder READ folder NOTIFY changed)
    Q_PROPERTY(qint64 existingSize READ existingSize NOTIFY changed)
    // -1 when the server did not give the new file's size.
    Q_PROPERTY(qint64 newSize READ newSize NOTIFY changed)
    Q_PROPERTY(QDateTime existingModified READ existingModified NOTIFY changed)
    // Invalid when the server did not date the file (Last-Modified).
    Q_PROPERTY(QDateTime serverModified READ serverModified NOTIFY changed)
    // The two files as the dialog reads them: "4.0 MB · modified 17 Dec 2026 14:03" and
    // "6.5 MB · dated 16 Dec 2026 09:00", with "size not given" and "no date given" for what
    // the server left out.
    Q_PROPERTY(QString existingText READ existingText NOTIFY changed)
    Q_PROPERTY(QString newText READ newText NOTIFY changed)

public:
    enum Choice {
        Rename,    // keep both: the new file gets a free name
        Overwrite, // the new file takes the place of the one in the folder
        Skip,      // the folder keeps its file; the download is not fetched
    };
    Q_ENUM(Choice)

    struct Question {
        QString downloadId;
        QString fileName;
        QString folder;
        qint64 existingSize = 0;
        QDateTime existingModified;
        qint64 newSize = -1;
        QDateTime serverModified;
    };

    using QObject::QObject;

    // Puts the question in line; `answered` is called once, with the user's choice, unless the
    // question is taken back first. Answers its number, for withdraw().
    quint64 ask(Question question, std::function<void(Choice)> answered);
    // Takes a question back (its download no longer waits); nothing when it was answered.
    void withdraw(quint64 number);
    // Answers the first question; nothing when none waits.
    Q_INVOKABLE void answer(kvt::ExistingFileQuestions::Choice choice);

    bool pending() const { return !m_questions.isEmpty(); }
    int count() const { return static_cast<int>(m_questions.size()); }
    // The first question; only while pending().
    const Question& current() const { return m_questions.first().question; }
    QString fileName() const;
    QString folder() const;
    qint64 existingSize() const;
    qint64 newSize() const;
    QDateTime existingModified() const;
    QDateTime serverModified() const;
    QString existingText() const;
    QString newText() const;

    // "17 Dec 2026 14:03", in local time.
    static QString dateText(const QDateTime& date);

signals:
    void changed();

private:
    struct Waiting {
        quint64 number = 0;
        Question question;
        std::function<void(Choice)> answered;
    };
    QList<Waiting> m_questions;
    quint64 m_next = 0;
};

} // namespace kvt
