/*
 * Reads two things from a response head: whether a status redirects, and a Content-Range value
 * split into first, last and total, each left at -1 where the value has a star.
 */
#include "core/downloads/http_response.h"

#include <QRegularExpression>
#include <QString>

namespace kvt {

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<ContentRange> parseContentRange(const QByteArray& header) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*bytes\s+(?:(\d+)-(\d+)|\*)/(\d+|\*)\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromLatin1(header));
    if (!match.hasMatch())
        return std::nullopt;
    ContentRange range;
    if (match.hasCaptured(1)) {
        range.first = match.captured(1).toLongLong();
        range.last = match.captured(2).toLongLong();
        if (range.last < range.first)
            return std::nullopt;
    }
    if (match.captured(3) != u"*")
        range.total = match.captured(3).toLongLong();
    return range;
}

} // namespace kvt
