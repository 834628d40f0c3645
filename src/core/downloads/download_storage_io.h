#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kvt {

// The output file of one transfer run.
class DownloadSink {
public:
    virtual ~DownloadSink() = default;
    // Appends a chunk; does nothing once closed. Errors surface at close().
    virtual void write(const QByteArray& chunk) = 0;
    // Flushes and closes; answers the full path in every case.
    virtual QCoro::Task<QString> close() = 0;
    // Closes and deletes the file.
    virtual QCoro::Task<> abort() = 0;
    virtual QString path() const = 0;
    // Why the file could not be opened, written or closed; none while all is well.
    virtual std::optional<QString> error() const = 0;
};

class FileDownloadSink final : public DownloadSink {
public:
    // Takes an open file.
    explicit FileDownloadSink(std::unique_ptr<QFile> file);
    // A sink whose file could not be opened; it writes nothing and reports why.
    static std::shared_ptr<FileDownloadSink> failed(QString path, QString error);
    ~FileDownloadSink() override;

    void write(const QByteArray& chunk) override;
    QCoro::Task<QString> close() override;
    QCoro::Task<> abort() override;
    QString path() const override;
    std::optional<QString> error() const override { return m_error; }

private:
    FileDownloadSink() = default;

    std::unique_ptr<QFile> m_file;
    QString m_path;
    bool m_closed = false;
    std::optional<QString> m_error;
};

// Opens the file a run writes into; none when no folder can be determined, and a
// sink reporting error() when the folder or file cannot be created.
// A given path is reopened as it is; otherwise the name is made safe and, unless
// appending, unique in the folder, and the new file is created at once so that
// no other run can pick the same name.
QCoro::Task<std::shared_ptr<DownloadSink>>
openDownloadSink(QString fileName, std::optional<QString> directory = std::nullopt,
                 std::optional<QString> path = std::nullopt, bool append = false);
// Opens the platform's file manager at the file; false when there is no file
// or the file manager could not be started.
QCoro::Task<bool> revealDownload(QString path);
// 0 when the file is missing or unreadable.
QCoro::Task<qint64> downloadFileSize(QString path);
// True when a file was there and was deleted.
QCoro::Task<bool> deleteDownload(QString path);

// A name no file in the folder has yet.
QString uniqueName(const QString& name, const QString& folder);
// The platform's downloads folder, or empty when there is none.
QString standardDownloadFolder();

// The file operations the manager reaches the file system through.
struct StorageOps {
    std::function<QCoro::Task<std::shared_ptr<DownloadSink>>(
        QString fileName, std::optional<QString> directory, std::optional<QString> path,
        bool append)>
        openSink;
    std::function<QCoro::Task<bool>(QString path)> reveal;
    std::function<QCoro::Task<qint64>(QString path)> fileSize;
    std::function<QCoro::Task<bool>(QString path)> deleteFile;

    static StorageOps defaults();
};

} // namespace kvt
