/*
 * Holds the add download dialog's text fields as notifying properties and turns them into
 * DownloadRequests on submit. Each setter returns early on an unchanged value, so an edit that
 * changes nothing fires no signal, and editing the links or the checksum clears that field's
 * error. submit checks every line and the checksum before it builds any request, and reset empties
 * the fields and errors for the next use.
 */
#include "features/menu/add_download_form.h"

#include "core/util/links.h"

namespace kvt {

bool isSupportedUrl(const QString& line) {
    // The same check as the bridge's and the engine's: a link the dialog takes is one they fetch.
    return checkLink(line).isFetchable();
}

void AddDownloadForm::setLinkText(const QString& text) {
    if (text == m_linkText)
        return;
    m_linkText = text;
    emit linkTextChanged();
    setErrorText(QString());
}

void AddDownloadForm::setFileNameText(const QString& text) {
    if (text == m_fileNameText)
        return;
    m_fileNameText = text;
    emit fileNameTextChanged();
}

void AddDownloadForm::setChecksumText(const QString& text) {
    if (text == m_checksumText)
        return;
    m_checksumText = text;
    emit checksumTextChanged();
    setChecksumErrorText(QString());
}

void AddDownloadForm::setChecksumErrorText(const QString& text) {
    if (text == m_checksumErrorText)
        return;
    m_checksumErrorText = text;
    emit checksumErrorTextChanged();
}

void AddDownloadForm::setErrorText(const QString& text) {
    if (text == m_errorText)
        return;
    m_errorText = text;
    emit errorTextChanged();
}

QStringList AddDownloadForm::lines() const {
    QStringList result;
    for (const QString& piece : m_linkText.split(QLatin1Char('\n'))) {
        const QString line = piece.trimmed();
        if (!line.isEmpty())
            result.append(line);
    }
    return result;
}

bool AddDownloadForm::submit() {
    // Cleared first, so a call that fails leaves no requests from an earlier success.
    m_requests.clear();
    const QStringList links = lines();
    if (links.isEmpty()) {
        setErrorText(QStringLiteral("Paste at least one link."));
        return false;
    }
    for (const QString& line : links) {
        // No server takes a link that long, and checking one would hold the screen.
        if (line.size() > maxLinkLength) {
            setErrorText(
                QStringLiteral("A link is longer than 64 KiB; no server takes links that long."));
            return false;
        }
        if (!kvt::isSupportedUrl(line)) {
            setErrorText(QStringLiteral("Not a valid http(s) link: ") + line);
            return false;
        }
    }
    std::optional<Checksum> checksum;
    if (!m_checksumText.trimmed().isEmpty()) {
        // A checksum is one file's: with several links it would fail all but one of them.
        if (links.size() > 1) {
            setChecksumErrorText(
                QStringLiteral("A checksum belongs to one file: add its link on its own."));
            return false;
        }
        // parseChecksum yields either a Checksum or a QString with the reason, which is shown as
        // it is.
        auto parsed = parseChecksum(m_checksumText);
        if (const QString* why = std::get_if<QString>(&parsed)) {
            setChecksumErrorText(*why);
            return false;
        }
        checksum = std::get<Checksum>(parsed);
    }
    const QString name = m_fileNameText.trimmed();
    std::optional<QString> fileName;
    // A typed file name applies only to a single link; with several links it is ignored rather
    // than rejected, unlike the checksum.
    if (links.size() == 1 && !name.isEmpty())
        fileName = name;
    for (const QString& line : links) {
        DownloadRequest request;
        request.url = line;
        request.fileName = fileName;
        request.checksum = checksum;
        m_requests.append(request);
    }
    return true;
}

void AddDownloadForm::reset(const QString& links) {
    m_requests.clear();
    setFileNameText(QString());
    setChecksumText(QString());
    setLinkText(links);
    // setLinkText clears the error only when the text differs, so both errors are cleared here
    // again to cover an unchanged link text.
    setErrorText(QString());
    setChecksumErrorText(QString());
}

QString AddDownloadForm::linksIn(const QString& text) {
    QStringList links;
    // Blank lines are dropped from the joined result, but any other line that is not a fetchable
    // link empties the whole result; for example "a\n\n b " with both links fetchable gives
    // "a\nb".
    for (const QString& piece : text.split(QLatin1Char('\n'))) {
        const QString line = piece.trimmed();
        if (line.isEmpty())
            continue;
        if (!kvt::isSupportedUrl(line))
            return QString();
        links.append(line);
    }
    return links.join(QLatin1Char('\n'));
}

} // namespace kvt
