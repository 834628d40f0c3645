/*
 * Parses and formats hash checksums, and hashes files away from the caller's thread. A fixed table
 * ties each algorithm to its display name, its written prefix and its digit count; parseChecksum,
 * algorithmName and text all look up in it. hashFile and addFileTo give feed to a job on a private
 * thread pool. The job's answer comes back through a promise and future, and the awaiting
 * coroutine resumes with it.
 */
#include "core/util/checksum.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <limits>

namespace kvt {

namespace {

// Files are hashed on threads of their own: the global pool's threads carry the syncs that a
// finishing transfer waits for, which must not queue behind the hash of a large file.
Q_GLOBAL_STATIC(QThreadPool, hashThreads)

struct Kind {
    QCryptographicHash::Algorithm algorithm;
    const char* name;   // as shown
    const char* prefix; // as written before the digits
    // The number of hex digits in a full digest; parseChecksum also uses it to tell which hash an
    // unnamed value is.
    qsizetype digits;
};

constexpr std::array<Kind, 4> kinds{{
    {QCryptographicHash::Md5, "MD5", "md5", 32},
    {QCryptographicHash::Sha1, "SHA-1", "sha1", 40},
    {QCryptographicHash::Sha256, "SHA-256", "sha256", 64},
    {QCryptographicHash::Sha512, "SHA-512", "sha512", 128},
}};

// Null when the algorithm has no row; algorithmName then answers empty text and text answers the
// bare hex.
const Kind* kindOf(QCryptographicHash::Algorithm algorithm) {
    const auto it = std::find_if(kinds.begin(), kinds.end(),
                                 [algorithm](const Kind& k) { return k.algorithm == algorithm; });
    return it == kinds.end() ? nullptr : &*it;
}

// Also true for empty text; parseChecksum rejects empty digits before it calls this.
bool isHex(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

// Reads the file's first `length` bytes (all of it when negative) into the hash, a megabyte at
// a time, so that a stop is heard within one.
std::optional<QString> feed(QCryptographicHash& hash, const QString& path, qint64 length,
                            const HashStop& stop, bool* missing) {
    QFile file(path);
    if (!file.exists()) {
        if (missing)
            *missing = true;
        return QStringLiteral("the file is no longer there");
    }
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    constexpr qint64 block = 1024 * 1024;
    QByteArray buffer(block, Qt::Uninitialized);
    // A negative length becomes the largest qint64, so the loop runs until read answers 0 at the
    // end of the file.
    qint64 left = length < 0 ? std::numeric_limits<qint64>::max() : length;
    while (left > 0) {
        if (stop && stop->load())
            return QStringLiteral("stopped");
        const qint64 n = file.read(buffer.data(), std::min(block, left));
        if (n < 0)
            return file.errorString();
        // The end of the file came before `left` reached zero; for a bounded length, the check
        // below reports the file as short.
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), n));
        left -= n;
    }
    // With a length of 3000 and a 2000-byte file, left ends at 1000 and the error names 3000.
    if (length >= 0 && left > 0)
        return QStringLiteral("the file is shorter than the %1 bytes written to it").arg(length);
    return std::nullopt;
}

} // namespace

QString Checksum::algorithmName() const {
    const Kind* kind = kindOf(algorithm);
    return kind ? QString::fromLatin1(kind->name) : QString();
}

QString Checksum::text() const {
    const Kind* kind = kindOf(algorithm);
    return kind ? QString::fromLatin1(kind->prefix) + QLatin1Char(':') + hex : hex;
}

std::variant<Checksum, QString> parseChecksum(const QString& text) {
    QString digits = text.trimmed();
    const Kind* named = nullptr;
    if (const qsizetype colon = digits.indexOf(QLatin1Char(':')); colon >= 0) {
        // "SHA-256 : ..." gives the prefix "sha256" after trimming, lowering the case and removing
        // hyphens.
        const QString prefix = digits.first(colon).trimmed().toLower().remove(QLatin1Char('-'));
        const auto it = std::find_if(kinds.begin(), kinds.end(), [&prefix](const Kind& k) {
            return prefix == QLatin1String(k.prefix);
        });
        if (it == kinds.end())
            return QStringLiteral("Unknown checksum type \"%1\": use sha256, sha1, sha512 or md5.")
                .arg(digits.first(colon).trimmed().left(20));
        named = &*it;
        digits = digits.sliced(colon + 1).trimmed();
    }
    if (digits.isEmpty())
        return QStringLiteral("The checksum has no hexadecimal digits.");
    if (!isHex(digits))
        return QStringLiteral("A checksum holds only hexadecimal digits (0-9 and a-f).");
    // A named hash must have its exact digit count, so a 40-digit value after "sha256:" fails
    // instead of becoming SHA-1.
    if (named) {
        if (digits.size() != named->digits)
            return QStringLiteral("A %1 checksum has %2 hexadecimal digits, not %3.")
                .arg(QLatin1String(named->name))
                .arg(named->digits)
                .arg(digits.size());
        return Checksum{named->algorithm, digits.toLower()};
    }
    // Without a name, the hash is chosen by length: for example, 64 digits become SHA-256.
    const auto bySize = std::find_if(
        kinds.begin(), kinds.end(), [&digits](const Kind& k) { return k.digits == digits.size(); });
    if (bySize == kinds.end())
        return QStringLiteral("A checksum has 32 (MD5), 40 (SHA-1), 64 (SHA-256) or 128 (SHA-512) "
                              "hexadecimal digits, not %1.")
            .arg(digits.size());
    return Checksum{bySize->algorithm, digits.toLower()};
}

QCoro::Task<std::optional<QString>> addFileTo(std::shared_ptr<QCryptographicHash> hash,
                                              QString path, qint64 length, HashStop stop) {
    // Shared between this coroutine and the pool job, which outlives the call that queued it.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    QFuture<std::optional<QString>> future = promise->future();
    promise->start();
    // Capturing the shared_ptr keeps the hash alive while the job runs.
    hashThreads()->start([promise, hash, path, length, stop] {
        promise->addResult(feed(*hash, path, length, stop, nullptr));
        promise->finish();
    });
    // Suspends until the job calls finish(), then hands back its single result.
    co_return co_await future;
}

QCoro::Task<FileHash> hashFile(QString path, QCryptographicHash::Algorithm algorithm, qint64 length,
                               HashStop stop) {
    auto promise = std::make_shared<QPromise<FileHash>>();
    QFuture<FileHash> future = promise->future();
    promise->start();
    hashThreads()->start([promise, algorithm, path, length, stop] {
        QCryptographicHash hash(algorithm);
        FileHash answer;
        // feed sets answer.missing only when the file does not exist.
        answer.error = feed(hash, path, length, stop, &answer.missing);
        // The digest is taken only when every requested byte went in; otherwise hex stays empty.
        if (!answer.error)
            answer.hex = QString::fromLatin1(hash.result().toHex());
        promise->addResult(answer);
        promise->finish();
    });
    co_return co_await future;
}

} // namespace kvt
