#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QNetworkReply>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kvt {

// Why a run ended without its file, as far as the choice to try again goes.
struct TransferFailure {
    enum class Cause {
        Other,      // a file error, a refused link or answer: trying again changes nothing
        Network,    // the connection failed or broke; networkError says how
        HttpStatus, // the server answered with an error status
        Stalled,    // nothing arrived for the stall timeout
        ShortBody,  // the connection closed before the bytes the head promised
    };

    QString message;
    Cause cause = Cause::Other;
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
    int httpStatus = 0;
    // What the server's Retry-After asked for, when it answered with one.
    std::optional<std::chrono::milliseconds> retryAfter;

    TransferFailure() = default;
    // A failure known by its message only is never tried again.
    TransferFailure(QString text) : message(std::move(text)) {} // NOLINT: implicit on purpose
    static TransferFailure network(QString message, QNetworkReply::NetworkError error);
    static TransferFailure http(QString message, int status,
                                std::optional<std::chrono::milliseconds> retryAfter = {});
    static TransferFailure stalled(QString message);
    static TransferFailure shortBody(QString message);
};

// Whether the same request may well succeed a little later: a refused, reset, timed-out or
// early-closed connection, a failed name lookup, a stall, and the statuses 408, 429, 500, 502,
// 503 and 504. Everything else (other statuses, file and link errors) is permanent.
bool isTransient(const TransferFailure& failure);

// A date in one of the three forms HTTP allows (RFC 9110, 5.6.7), in UTC; an invalid date when
// none fits. `now` places a two-digit year.
QDateTime parseHttpDate(const QString& text, const QDateTime& now);

// The wait a Retry-After header value asks for: whole seconds, or an HTTP date (the three forms
// HTTP allows) less `now`; a date in the past asks for none. None for a value that is neither.
std::optional<std::chrono::milliseconds> parseRetryAfter(QByteArrayView value,
                                                         const QDateTime& now);

// How often and after how long a download whose run failed for a passing reason runs again.
struct RetryPolicy {
    // Attempts after the first run; each waits twice as long as the one before.
    int attempts = 5;
    std::chrono::milliseconds firstDelay{2000};
    // Each wait is drawn from (1 - jitter .. 1 + jitter) times its nominal length, so that
    // downloads cut off together do not all call back at the same moment.
    double jitter = 0.2;
    // A server's Retry-After is honoured up to this long.
    std::chrono::milliseconds longestRetryAfter = std::chrono::minutes(10);
    // Uniform numbers in [0, 1); the process's generator when empty.
    std::function<double()> random;

    // The wait before attempt `attempt` (1 for the first retry): the server's Retry-After when
    // it gave one (capped), else firstDelay doubled per earlier attempt, with jitter.
    std::chrono::milliseconds
    delayBefore(int attempt,
                std::optional<std::chrono::milliseconds> retryAfter = std::nullopt) const;
};

// "Retrying in 8 s (attempt 2 of 5)", the one wording every screen uses for a waiting retry.
QString retryWaitText(std::chrono::milliseconds left, int attempt, int attempts);

} // namespace kvt
