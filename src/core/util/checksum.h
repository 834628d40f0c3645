#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QCryptographicHash>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <variant>

namespace kvt {

// A checksum the user or the browser gave for a download's file: which hash, and its value as
// lower-case hexadecimal digits.
struct Checksum {
    QCryptographicHash::Algorithm algorithm = QCryptographicHash::Sha256;
    QString hex;

    // "SHA-256", "SHA-1", "SHA-512", "MD5"
    QString algorithmName() const;
    // The form it is written in: "sha256:<hex>".
    QString text() const;

    bool operator==(const Checksum&) const = default;
};

// Reads a checksum as typed: "<hex>", its hash told by its length (32 MD5, 40 SHA-1, 64 SHA-256,
// 128 SHA-512), or "<hash>:<hex>" with the hash named sha256, sha1, sha512 or md5 (also with a
// hyphen, "sha-256", in any case). Blanks around it are dropped. Answers why not in a sentence
// for the user when it is none of these.
std::variant<Checksum, QString> parseChecksum(const QString& text);

// The file's hash, or why it could not be made.
struct FileHash {
    QString hex;                  // empty when there is none
    std::optional<QString> error; // a sentence for the user
    bool missing = false;         // the file is not there
};

// Set to stop a hash under way; the hash then answers an error.
using HashStop = std::shared_ptr<std::atomic_bool>;

// Hashes the first `length` bytes of the file at `path` (all of it when `length` is negative)
// on a thread of a pool of its own, and resumes on the caller's thread. A file shorter than
// `length` answers an error.
QCoro::Task<FileHash> hashFile(QString path, QCryptographicHash::Algorithm algorithm,
                               qint64 length = -1, HashStop stop = {});

// The same, for a hash already begun: adds the file's first `length` bytes to `hash`, which
// the caller does not touch until it resumes. None when all went in, else why not.
QCoro::Task<std::optional<QString>> addFileTo(std::shared_ptr<QCryptographicHash> hash,
                                              QString path, qint64 length, HashStop stop = {});

} // namespace kvt
