/*
 * Keeps a first-in, first-out line of questions about file names the folder already has, each with
 * a number and a callback. ask appends and hands back the number, withdraw drops a question by
 * number, and answer takes the first question and calls its callback. Each change emits changed,
 * so the dialog's properties, which all read the first question, refresh. The getters fall back to
 * empty, 0 or -1 while nothing waits, since current() holds only while pending.
 */
#include "core/downloads/existing_file_questions.h"

#include "core/util/format.h"

#include <QLocale>

#include <utility>

namespace kvt {

quint64 ExistingFileQuestions::ask(Question question, std::function<void(Choice)> answered) {
    // Pre-increment makes the first number 1, and since m_next only grows, no two questions share
    // a number.
    const quint64 number = ++m_next;
    m_questions.append({number, std::move(question), std::move(answered)});
    emit changed();
    return number;
}

void ExistingFileQuestions::withdraw(quint64 number) {
    for (qsizetype i = 0; i < m_questions.size(); ++i) {
        // Numbers are unique, so the loop stops at the first match; a number already answered
        // matches nothing and nothing is emitted.
        if (m_questions.at(i).number == number) {
            m_questions.removeAt(i);
            emit changed();
            return;
        }
    }
}

void ExistingFileQuestions::answer(Choice choice) {
    if (m_questions.isEmpty())
        return;
    // Out of the line before the download hears it: its run may ask again at once.
    const Waiting first = m_questions.takeFirst();
    emit changed();
    // A question asked with an empty callback is still taken out of the line.
    if (first.answered)
        first.answered(choice);
}

QString ExistingFileQuestions::fileName() const {
    return pending() ? current().fileName : QString();
}

QString ExistingFileQuestions::folder() const {
    return pending() ? current().folder : QString();
}

qint64 ExistingFileQuestions::existingSize() const {
    return pending() ? current().existingSize : 0;
}

qint64 ExistingFileQuestions::newSize() const {
    return pending() ? current().newSize : -1;
}

QDateTime ExistingFileQuestions::existingModified() const {
    return pending() ? current().existingModified : QDateTime();
}

QDateTime ExistingFileQuestions::serverModified() const {
    return pending() ? current().serverModified : QDateTime();
}

QString ExistingFileQuestions::dateText(const QDateTime& date) {
    // The C locale keeps month names in English whatever the system language is.
    return QLocale::c().toString(date.toLocalTime(), QStringLiteral("d MMM yyyy HH:mm"));
}

QString ExistingFileQuestions::existingText() const {
    if (!pending())
        return {};
    const Question& q = current();
    QString text = formatBytes(q.existingSize);
    if (q.existingModified.isValid())
        text += QStringLiteral(" \u00b7 modified ") + dateText(q.existingModified);
    return text;
}

QString ExistingFileQuestions::newText() const {
    if (!pending())
        return {};
    const Question& q = current();
    // Only a negative size counts as not given; 0 is a real empty file and is shown as such.
    const QString size = q.newSize >= 0 ? formatBytes(q.newSize) : QStringLiteral("size not given");
    const QString date = q.serverModified.isValid()
                             ? QStringLiteral("dated ") + dateText(q.serverModified)
                             : QStringLiteral("no date given");
    return size + QStringLiteral(" \u00b7 ") + date;
}

} // namespace kvt
