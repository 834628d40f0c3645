#pragma once

#include <QString>

#include <chrono>
#include <exception>
#include <optional>

namespace kvt {

// --- Display formats -------------------------------------------------------

// "0 B", "1023 B", "1.0 KB", "100 KB", "1024 TB"
QString formatBytes(qint64 bytes);
// formatBytes of the rounded speed + "/s"; "--" when not above 0.
QString formatSpeed(double bytesPerSecond);
// "--" when absent, "0s", "59s", "2m 05s", "25h 01m".
QString formatDuration(std::optional<std::chrono::microseconds> duration);
// "--" when absent, otherwise the clamped fraction as "13%".
QString formatPercent(std::optional<double> fraction);

// --- File-name rules ---------------------------------------------------------

// The name to use for a download once the response head is known.
QString resolveDownloadFileName(const std::optional<QString>& contentDisposition,
                                const std::optional<QString>& contentType, bool customName,
                                const QString& currentName, const QString& link);
std::optional<QString> fileNameFromContentDisposition(const std::optional<QString>& header);
// Never empty: the last non-blank path segment, else the host, else "download".
QString fileNameFromUrl(const QString& link);
QString lastPathSegment(const QString& text);
bool hasExtension(const QString& name);
std::optional<QString> extensionForContentType(const std::optional<QString>& header);

// A name that cannot leave its folder nor name a device, is not hidden (no leading dot) and
// reads as it is: no invisible format characters such as bidirectional controls, no line or
// paragraph separators, no runs of blanks. Sanitizing a sanitized name changes nothing.
QString sanitize(const QString& name);

// --- Errors --------------------------------------------------------------------

// The readable message of a failure.
QString describeError(const QString& failureText);
QString describeError(const std::exception& failure);

} // namespace kvt
