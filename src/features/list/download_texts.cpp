/*
 * Turns one DownloadItem's current fields into the short texts and the ShownState that rows, cards
 * and the details panel display, reading the item afresh on each call and keeping no state of its
 * own. shownState checks for a pending web request before it looks at the status, then splits
 * Queued and Failed into finer states, and stateLabel turns the result into words. Failure
 * messages pass through readableError and then shortReason, and waitLine joins them to the retry
 * or reconnect text through withReason. hostFromLeft shortens hosts for askedByLine and
 * linkHostText.
 */
#include "features/list/download_texts.h"

#include "features/shared/speed_caps.h"

#include "core/downloads/retry_policy.h"
#include "core/network/link_source.h"
#include "core/util/format.h"

#include <QRegularExpression>
#include <QUrl>

namespace kvt {

QString sizeLabel(const DownloadItem& item) {
    // A known total wins, so the received amount is paired with it even while that amount is still
    // zero; only without a total does a zero or negative received count fall back to "--".
    if (item.totalBytes() > 0)
        return formatBytes(item.receivedBytes()) + QStringLiteral(" / ") +
               formatBytes(item.totalBytes());
    if (item.receivedBytes() <= 0)
        return QStringLiteral("--");
    return formatBytes(item.receivedBytes());
}

QString speedText(const DownloadItem& item) {
    if (item.status() != Status::Downloading)
        return QStringLiteral("--");
    return formatSpeed(item.speedBytesPerSecond());
}

QString timeLeftText(const DownloadItem& item) {
    // timeLeft() yields an optional duration; an empty one still goes through formatDuration so
    // the empty form comes from the same formatter, and a present one is cast to microseconds
    // first.
    const auto left = item.timeLeft();
    if (!left)
        return formatDuration(std::nullopt);
    return formatDuration(std::chrono::duration_cast<std::chrono::microseconds>(*left));
}

QString progressText(const DownloadItem& item) {
    return formatPercent(item.progress());
}

// Only the first ", uri=" counts and everything from it on is dropped; simplified() then trims the
// ends and folds runs of whitespace, line breaks included, into single spaces, so "Connection
// reset, uri=…" becomes "Connection reset".
QString readableError(const QString& error) {
    QString reason = error;
    // The engine ends a message with the link it concerns; the row names the download already.
    const qsizetype tail = reason.indexOf(QLatin1String(", uri="));
    if (tail >= 0)
        reason.truncate(tail);
    return reason.simplified();
}

ShownState shownState(const DownloadItem& item) {
    // A web page's request waits for the user whatever its stored state.
    if (item.askedBy())
        return ShownState::NeedsApproval;
    switch (item.status()) {
    case Status::Queued:
        // A set retry time is tested before the slot wait, so a download that is due to retry
        // never reads as plain Queued.
        if (item.retryDueAt())
            return ShownState::WaitingToRetry;
        // Queued without a wait to end it: only the user's Start moves it.
        return item.waitingForSlot() ? ShownState::Queued : ShownState::Stopped;
    case Status::Downloading:
        return ShownState::Downloading;
    case Status::Paused:
        return ShownState::Paused;
    case Status::Completed:
        return ShownState::Completed;
    case Status::Failed:
        // A failure whose name outcome is Skipped was left out on purpose, so it gets its own
        // state rather than Failed.
        return item.nameOutcome() == DownloadItem::Skipped ? ShownState::Skipped
                                                           : ShownState::Failed;
    }
    // Reached only for a status value outside the listed cases.
    return ShownState::Queued;
}

QString stateLabel(ShownState state) {
    switch (state) {
    case ShownState::Queued:
        return QStringLiteral("Queued");
    case ShownState::Downloading:
        return QStringLiteral("Downloading");
    case ShownState::Paused:
        return QStringLiteral("Paused");
    case ShownState::Completed:
        return QStringLiteral("Completed");
    case ShownState::Failed:
        return QStringLiteral("Failed");
    case ShownState::Stopped:
        return QStringLiteral("Stopped");
    case ShownState::WaitingToRetry:
        return QStringLiteral("Waiting to retry");
    case ShownState::NeedsApproval:
        return QStringLiteral("Needs approval");
    case ShownState::Skipped:
        return QStringLiteral("Skipped");
    }
    // Empty for a value outside the enum.
    return {};
}

QString shortReason(const QString& error) {
    // Built once; the pattern must match the whole cleaned reason, with an optional decimal part
    // and "second" or "seconds", and the captured number is reused exactly as written.
    static const QRegularExpression stall(
        QStringLiteral("^No data received for (\\d+(?:\\.\\d+)?) seconds?$"));
    const QString reason = readableError(error);
    // Example: "No data received for 30 seconds, uri=…" first loses its link, then becomes "No
    // data for 30 s"; "No data received for 1.5 seconds" gives "No data for 1.5 s". Any other text
    // comes back as readableError left it.
    if (const auto match = stall.match(reason); match.hasMatch())
        return QStringLiteral("No data for %1 s").arg(match.captured(1));
    return reason;
}

namespace {

// "Retrying in 7 s (attempt 3 of 5)" as the second half of a sentence.
QString lowerFirst(QString text) {
    // Only the first character is lowered, so "Retrying in 7 s" reads "retrying in 7 s" after a
    // reason; an empty text stays empty.
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

QString withReason(const QString& reason, const QString& rest) {
    // Without a reason the rest stands alone with its capital; with one, the result is the reason,
    // a spaced dash and the lowered rest.
    return reason.isEmpty() ? rest : reason + QStringLiteral(" \u2014 ") + lowerFirst(rest);
}

} // namespace

QString waitLine(const DownloadItem& item) {
    const QString retry = item.retryText();
    // A pending retry text wins over everything else; after it, nothing is shown unless the item
    // reports a quiet period, and an active reconnect's attempt counter comes before the bare
    // quiet notice.
    if (!retry.isEmpty())
        return withReason(shortReason(item.errorText()), retry);
    const auto quiet = item.quietFor();
    if (!quiet)
        return {};
    if (const auto& reconnect = item.reconnect()) {
        const QString attempt = QStringLiteral("Reconnecting (attempt %1 of %2)")
                                    .arg(reconnect->attempt)
                                    .arg(reconnect->attempts);
        return withReason(shortReason(reconnect->reason), attempt);
    }
    // Example: quiet for 3 s stays empty while quietNoticeAfter is 5 s; quiet for 12.8 s gives "No
    // data for 12 s", since the cast to seconds drops the fraction.
    if (*quiet < quietNoticeAfter)
        return {};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*quiet).count();
    return QStringLiteral("No data for %1 s").arg(seconds);
}

QString hostFromLeft(const QString& host, int maxChars) {
    // A host that already fits comes back untouched, without an ellipsis.
    if (host.size() <= maxChars)
        return host;
    const QStringList labels = host.split(QLatin1Char('.'));
    // The site's own name and its suffix: "site.example", "site.co.uk".
    qsizetype keep = std::min<qsizetype>(2, labels.size());
    if (labels.size() >= 3 && labels[labels.size() - 2].size() <= 3 &&
        labels[labels.size() - 1].size() == 2)
        keep = 3;
    QString shown = labels.mid(labels.size() - keep).join(QLatin1Char('.'));
    // Then as many labels before it as fit, with the ellipsis.
    for (qsizetype i = labels.size() - keep - 1; i >= 0; --i) {
        const QString wider = labels[i] + QLatin1Char('.') + shown;
        if (wider.size() + 1 > maxChars)
            break;
        shown = wider;
    }
    return QChar(0x2026) + shown;
}

QString askedByLine(const DownloadItem& item) {
    if (!item.askedBy())
        return {};
    const QString& origin = *item.askedBy();
    if (origin == openedLinkAsker)
        return QStringLiteral("Asked by a link you opened");
    // A sandboxed frame, or a page whose address the browser keeps to itself.
    if (origin == QLatin1String("null"))
        return QStringLiteral("Asked by a web page that hides its address");
    // When the origin parses to no host, the raw origin is shown uncut; otherwise its host is
    // shortened to the default width.
    const QString host = QUrl(origin).host();
    return QStringLiteral("Asked by ") + (host.isEmpty() ? origin : hostFromLeft(host));
}

QString existingFileLine(const DownloadItem& item) {
    // Each line needs both its file-name condition and the matching status, so a download that
    // asked about its file but no longer runs shows nothing.
    if (item.askingAboutFile() && item.status() == Status::Downloading)
        return QStringLiteral("A file with that name exists \u2014 waiting for your answer");
    if (item.nameOutcome() == DownloadItem::AlreadyDownloaded && item.status() == Status::Completed)
        return QStringLiteral("Already downloaded");
    return {};
}

QString linkHostText(const QString& url) {
    const QUrl link(url);
    const QString host = link.host();
    // A link that yields no host, such as one that does not parse, gives an empty text.
    if (host.isEmpty())
        return {};
    QString text = hostFromLeft(host);
    // Only the plain "http" scheme gets the marker; https and any other scheme show the host
    // alone.
    if (link.scheme() == QLatin1String("http"))
        text += QStringLiteral(" \u00b7 http");
    return text;
}

QString downloadedText(const DownloadItem& item) {
    return formatBytes(item.receivedBytes());
}

QString remainingText(const DownloadItem& item) {
    // Like totalSizeText, shows "--" until a positive total is known, whatever remainingBytes
    // returns.
    if (item.totalBytes() <= 0)
        return QStringLiteral("--");
    return formatBytes(item.remainingBytes());
}

QString totalSizeText(const DownloadItem& item) {
    if (item.totalBytes() <= 0)
        return QStringLiteral("--");
    return formatBytes(item.totalBytes());
}

QString timeSpentText(const DownloadItem& item) {
    return formatDuration(item.elapsed());
}

QString speedLimitText(const DownloadItem& item) {
    // A zero or negative limit gives an empty string rather than "--".
    return item.speedLimit() > 0 ? speedCapText(item.speedLimit()) : QString();
}

} // namespace kvt
