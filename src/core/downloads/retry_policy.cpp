/*
 * Decides whether and when a failed transfer runs again. The TransferFailure factories tag a
 * message with its cause, and isTransient sorts causes into passing and permanent ones.
 * parseRetryAfter turns a server's Retry-After into a wait, using parseHttpDate for the date
 * forms. RetryPolicy::delayBefore prefers that wait and otherwise doubles a base delay with
 * jitter, and retryWaitText words what is left of a wait.
 */
#include "core/downloads/retry_policy.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace kvt {

using std::chrono::milliseconds;

// Each factory starts from the message constructor, which leaves the cause Other, then sets only
// the fields its cause reads. The rest keep their defaults: NoError, status 0 and no Retry-After.
TransferFailure TransferFailure::network(QString message, QNetworkReply::NetworkError error) {
    TransferFailure failure(std::move(message));
    failure.cause = Cause::Network;
    failure.networkError = error;
    return failure;
}

TransferFailure TransferFailure::http(QString message, int status,
                                      std::optional<milliseconds> retryAfter) {
    TransferFailure failure(std::move(message));
    failure.cause = Cause::HttpStatus;
    failure.httpStatus = status;
    failure.retryAfter = retryAfter;
    return failure;
}

TransferFailure TransferFailure::stalled(QString message) {
    TransferFailure failure(std::move(message));
    failure.cause = Cause::Stalled;
    return failure;
}

TransferFailure TransferFailure::shortBody(QString message) {
    TransferFailure failure(std::move(message));
    failure.cause = Cause::ShortBody;
    return failure;
}

// Stalls and short bodies always pass; statuses and network errors pass only when listed, and
// Other never does. The last return covers a value outside the enum.
bool isTransient(const TransferFailure& failure) {
    switch (failure.cause) {
    case TransferFailure::Cause::Stalled:
    case TransferFailure::Cause::ShortBody:
        return true;
    case TransferFailure::Cause::HttpStatus:
        switch (failure.httpStatus) {
        case 408: // request timeout
        case 429: // too many requests
        case 500:
        case 502:
        case 503:
        case 504:
            return true;
        default:
            return false;
        }
    case TransferFailure::Cause::Network:
        switch (failure.networkError) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError: // also a reset connection
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyTimeoutError:
            return true;
        default:
            return false;
        }
    case TransferFailure::Cause::Other:
        return false;
    }
    return false;
}

namespace {

int monthNumber(const QString& name) {
    static const QStringList months{"jan", "feb", "mar", "apr", "may", "jun",
                                    "jul", "aug", "sep", "oct", "nov", "dec"};
    // Index plus one, so jan gives 1 and dec 12. Lowercasing matches the list whatever case the
    // case-insensitive patterns let through.
    return static_cast<int>(months.indexOf(name.toLower())) + 1;
}

// timeAt is the capture index of the hour; minutes and seconds are the next two captures.
QDateTime utc(int year, int month, int day, const QRegularExpressionMatch& m, int timeAt) {
    return QDateTime(QDate(year, month, day),
                     QTime(m.captured(timeAt).toInt(), m.captured(timeAt + 1).toInt(),
                           m.captured(timeAt + 2).toInt()),
                     Qt::UTC);
}

} // namespace

QDateTime parseHttpDate(const QString& text, const QDateTime& now) {
    static const QString days = QStringLiteral("(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun)");
    static const QString longDays =
        QStringLiteral("(?:Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday)");
    static const QString month =
        QStringLiteral("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)");
    static const QString time = QStringLiteral("(\\d{2}):(\\d{2}):(\\d{2})");
    const auto options = QRegularExpression::CaseInsensitiveOption;
    // Sun, 06 Nov 1994 08:49:37 GMT
    static const QRegularExpression imf(
        QStringLiteral("^%1, (\\d{2}) %2 (\\d{4}) %3 GMT$").arg(days, month, time), options);
    // Sunday, 06-Nov-94 08:49:37 GMT
    static const QRegularExpression rfc850(
        QStringLiteral("^%1, (\\d{2})-%2-(\\d{2}) %3 GMT$").arg(longDays, month, time), options);
    // Sun Nov  6 08:49:37 1994
    static const QRegularExpression asctime(
        QStringLiteral("^%1 %2 +(\\d{1,2}) %3 (\\d{4})$").arg(days, month, time), options);

    // IMF captures are day 1, month 2, year 3 and time from 4. The asctime form below has month 1,
    // day 2, time 3 to 5 and year 6.
    if (const auto m = imf.match(text); m.hasMatch())
        return utc(m.captured(3).toInt(), monthNumber(m.captured(2)), m.captured(1).toInt(), m, 4);
    if (const auto m = rfc850.match(text); m.hasMatch()) {
        // Two digits: the year of that century that is not more than 50 years ahead.
        const int thisYear = now.toUTC().date().year();
        // Takes the current century plus the two digits, then steps back a century when that lands
        // more than 50 years after this year.
        int year = thisYear / 100 * 100 + m.captured(3).toInt();
        if (year > thisYear + 50)
            year -= 100;
        return utc(year, monthNumber(m.captured(2)), m.captured(1).toInt(), m, 4);
    }
    if (const auto m = asctime.match(text); m.hasMatch())
        return utc(m.captured(6).toInt(), monthNumber(m.captured(1)), m.captured(2).toInt(), m, 3);
    return {};
}

std::optional<milliseconds> parseRetryAfter(QByteArrayView value, const QDateTime& now) {
    const QString text = QString::fromLatin1(value.trimmed());
    if (text.isEmpty())
        return std::nullopt;
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); })) {
        // Longer than any wait worth honouring: the cap applies anyway.
        if (text.size() > 9)
            return std::chrono::hours(24 * 365);
        return std::chrono::seconds(text.toLongLong());
    }
    const QDateTime date = parseHttpDate(text, now);
    if (!date.isValid())
        return std::nullopt;
    // msecsTo is negative for a date already past, so the wait floors at zero.
    return milliseconds(std::max<qint64>(0, now.msecsTo(date)));
}

milliseconds RetryPolicy::delayBefore(int attempt, std::optional<milliseconds> retryAfter) const {
    // A server's wait wins outright, clamped to zero..longestRetryAfter, with no jitter.
    if (retryAfter)
        return std::clamp(*retryAfter, milliseconds::zero(), longestRetryAfter);
    // Attempt 1 doubles zero times. The cap of 30 keeps the product within llround's range.
    const int doublings = std::clamp(attempt - 1, 0, 30);
    const double nominal = static_cast<double>(firstDelay.count()) * std::ldexp(1.0, doublings);
    const double draw = random ? random() : QRandomGenerator::global()->generateDouble();
    // The draw maps [0, 1] onto [-1, 1], so the factor spans 1 - jitter to 1 + jitter. For
    // firstDelay 2000, attempt 3 and draw 0.75: 8000 nominal, factor 1.1, wait 8800 ms.
    const double factor = 1.0 + jitter * (2.0 * std::clamp(draw, 0.0, 1.0) - 1.0);
    return milliseconds(std::llround(nominal * factor));
}

QString retryWaitText(milliseconds left, int attempt, int attempts) {
    const QString of = QStringLiteral("(attempt %1 of %2)").arg(attempt).arg(attempts);
    // Negative waits count as zero and the rest round up to whole seconds, so 1 ms shows as 1 s
    // and only zero says now. 125000 ms shows as 2 min 5 s.
    const qint64 seconds = (std::max<qint64>(left.count(), 0) + 999) / 1000;
    if (seconds == 0)
        return QStringLiteral("Retrying now %1").arg(of);
    if (seconds < 60)
        return QStringLiteral("Retrying in %1 s %2").arg(seconds).arg(of);
    const qint64 minutes = seconds / 60;
    const qint64 rest = seconds % 60;
    if (rest == 0)
        return QStringLiteral("Retrying in %1 min %2").arg(minutes).arg(of);
    return QStringLiteral("Retrying in %1 min %2 s %3").arg(minutes).arg(rest).arg(of);
}

} // namespace kvt
