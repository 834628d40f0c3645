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
    // Empty for a sink whose file could not be opened.
    virtual QString path() const = 0;
    // Why the file could not be opened, written or closed; none while all is well.
    virtual std::optional<QString> error() const = 0;
};

class FileDownloadSink final : public DownloadSink {
public:
    // Takes an open file.
    explicit FileDownloadSink(std::unique_ptr<QFile> file);
    // A sink whose file could not be opened: it has no path, writes nothing and reports why.
    static std::shared_ptr<FileDownloadSink> failed(QString error);
    ~FileDownloadSink() override;

    void write(const QByteArray& chunk) override;
    QCoro::Task<QString> close() override;
    QCoro::Task<> abort() override;
    QString path() const override;
    std::optional<QString> error() const override { return m_error; }

private:
    FileDownloadSink() = default;
    // Why the last write failed, in the system's words.
    QString failureReason();

    std::unique_ptr<QFile> m_file;
    QString m_path;
    bool m_closed = false;
    std::optional<QString> m_error;
};

// What tells one file from another that later takes the same path: the file system's own
// id where the platform has one, and the size and modification time, so that a download acts
// only on the file it wrote.
struct FileIdentity {
    // Device, file number and creation time where the platform gives them; empty otherwise.
    QString fileId;
    // Size and modification time (ms since the epoch) when the file was last closed by its
    // download; -1 while it is being written, when only its id is known.
    qint64 size = -1;
    qint64 modifiedMs = -1;

    bool operator==(const FileIdentity&) const = default;
};

// Whether the file now found at a path (`now`, none when there is none) is the one recorded.
bool isSameFile(const FileIdentity& recorded, const std::optional<FileIdentity>& now);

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
// The identity of the file at the path with its current size and modification time; none
// when there is no file.
QCoro::Task<std::optional<FileIdentity>> identifyDownload(QString path);

// Writes what was written to the open file `descriptor` names through to the disk, and waits
// until the disk has it; an empty text when it has, otherwise why not. It may take a while:
// callers run it on a thread of their own.
QString syncFileData(int descriptor);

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
    std::function<QCoro::Task<std::optional<FileIdentity>>(QString path)> identify;
    // As syncFileData; called on a thread of its own.
    std::function<QString(int descriptor)> syncData;
    // Moves the file to the desktop's trash; false (and the file left where it is) when there
    // is no trash for it. Deleting goes through deleteFile when none is given.
    std::function<QCoro::Task<bool>(QString path)> trashFile;

    static StorageOps defaults();
};

} // namespace kvt
