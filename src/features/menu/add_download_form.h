#pragma once

#include "core/downloads/download_item.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace kvt {

// Whether a line is a link the application can fetch: a URI with an http or https scheme (in any
// case) and a host.
bool isSupportedUrl(const QString& line);

// The add download dialog's fields and rules: it splits the link field into lines, checks them
// all before anything is added, and turns them into requests.
class AddDownloadForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString linkText READ linkText WRITE setLinkText NOTIFY linkTextChanged)
    Q_PROPERTY(
        QString fileNameText READ fileNameText WRITE setFileNameText NOTIFY fileNameTextChanged)
    // The file's published checksum ("sha256:<hex>" or bare hex), optional.
    Q_PROPERTY(
        QString checksumText READ checksumText WRITE setChecksumText NOTIFY checksumTextChanged)
    // The validation message under the fields; empty while there is none.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    // Why the checksum does not read as one, under its field; empty while there is nothing wrong.
    Q_PROPERTY(QString checksumErrorText READ checksumErrorText NOTIFY checksumErrorTextChanged)
    Q_PROPERTY(QStringList lines READ lines NOTIFY linkTextChanged)

public:
    using QObject::QObject;

    const QString& linkText() const { return m_linkText; }
    // Editing the links clears a shown error.
    void setLinkText(const QString& text);
    const QString& fileNameText() const { return m_fileNameText; }
    void setFileNameText(const QString& text);
    const QString& errorText() const { return m_errorText; }
    const QString& checksumText() const { return m_checksumText; }
    // Editing the checksum clears its shown error.
    void setChecksumText(const QString& text);
    const QString& checksumErrorText() const { return m_checksumErrorText; }

    // The link field's lines, trimmed, blank ones dropped, in order, duplicates kept.
    QStringList lines() const;
    Q_INVOKABLE bool isSupportedUrl(const QString& line) const { return kvt::isSupportedUrl(line); }
    // Checks the fields; true with requests() set when they are fine, false with errorText set.
    Q_INVOKABLE bool submit();
    const QList<DownloadRequest>& requests() const { return m_requests; }
    // Empties the fields and the error; the link field gets the text given.
    Q_INVOKABLE void reset(const QString& links = {});

    // The links of a text holding only http(s) links, one per line (as lines, joined by line
    // breaks); empty when it holds anything else.
    static QString linksIn(const QString& text);

signals:
    void linkTextChanged();
    void fileNameTextChanged();
    void errorTextChanged();
    void checksumTextChanged();
    void checksumErrorTextChanged();

private:
    void setErrorText(const QString& text);
    void setChecksumErrorText(const QString& text);

    QString m_linkText;
    QString m_fileNameText;
    QString m_errorText;
    QString m_checksumText;
    QString m_checksumErrorText;
    QList<DownloadRequest> m_requests;
};

} // namespace kvt
