#pragma once

#include "core/network/link_source.h"
#include "core/util/checksum.h"

#include <QString>

#include <optional>
#include <variant>

namespace kvt {

namespace bridge {
struct HttpRequest;
} // namespace bridge

// A link handed over through /add, with what the browser knows of it and who asked.
struct OfferedLink {
    QString link;
    std::optional<QString> fileName;
    // The page the link was found on, the browser's user agent and the value of the Cookie
    // header the browser would send; none when not given.
    std::optional<QString> referer;
    std::optional<QString> userAgent;
    std::optional<QString> cookies;
    // The file's checksum, as "sha256:<hex>" or bare hex; the finished file is checked against it.
    std::optional<Checksum> checksum;
    LinkSource source;
};

// What a request to /add may carry. A longer link is refused with 414, a longer value of the
// headers below with 413 (what a browser sends at most there, so a page cannot make the saved
// list grow by megabytes a link), a file name no file system takes with 400, and a checksum that
// does not read as one with 400.
namespace offerLimits {
inline constexpr qsizetype linkBytes = 64 * 1024;
inline constexpr qsizetype refererBytes = 2 * 1024;
inline constexpr qsizetype userAgentBytes = 512;
inline constexpr qsizetype cookiesBytes = 8 * 1024;
inline constexpr qsizetype fileNameLength = 255;
} // namespace offerLimits

// Why a request to /add is not taken: the status to answer and the sentence for the sender.
struct OfferRefusal {
    int status = 400;
    QString message;
};

namespace bridge {

// The link a request to /add offers (in a JSON or form body, or in the query of a GET), checked
// as the engine would check it, with what came with it and who asked; or why it is refused.
std::variant<OfferedLink, OfferRefusal> readOfferedLink(const HttpRequest& request);

} // namespace bridge
} // namespace kvt
