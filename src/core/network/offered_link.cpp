/*
 * Turns a request to /add into a checked offer or a refusal. The payload is read from a JSON or
 * form body for POST and from the query for any other method. Its members are then read, bounded
 * and validated in turn, and the first problem found becomes an OfferRefusal with its status. The
 * helpers decode strict UTF-8 and form encoding, tell a JSON scalar from malformed JSON, and give
 * non-string members a text form, so every member is judged as trimmed text.
 */
#include "core/network/offered_link.h"

#include "core/network/http_request_reader.h"
#include "core/util/links.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringDecoder>

#include <algorithm>
#include <utility>

namespace kvt::bridge {

namespace {

// Strict UTF-8: malformed sequences, overlong forms and surrogates are refused.
std::optional<QString> decodeUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Any malformed input sets hasError, and the text is dropped rather than returned with
    // replacement characters.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// One name or value of form data: "+" is a blank, "%XX" a byte, and the bytes UTF-8.
std::optional<QString> decodeFormComponent(QByteArrayView raw, QString& error) {
    QByteArray bytes;
    bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%') {
            // The escape needs two characters after the '%', both accepted by hexDigit: "%41"
            // gives 'A', while "%4" at the end or "%G1" is refused.
            const int high = i + 2 < raw.size() ? hexDigit(raw[i + 1]) : -1;
            const int low = i + 2 < raw.size() ? hexDigit(raw[i + 2]) : -1;
            if (high < 0 || low < 0) {
                error = QStringLiteral("Malformed percent escape in form data.");
                return std::nullopt;
            }
            bytes += char(high * 16 + low);
            i += 2;
        } else {
            bytes += c;
        }
    }
    // Escapes can build multibyte sequences, so UTF-8 is checked on the decoded bytes: "%C3%A9"
    // gives é, while a lone "%C3" is refused.
    auto text = decodeUtf8(bytes);
    if (!text)
        error = QStringLiteral("Form data is not valid UTF-8.");
    return text;
}

std::optional<QJsonObject> decodeForm(QByteArrayView form, QString& error) {
    QJsonObject fields;
    for (const QByteArray& pair : form.toByteArray().split('&')) {
        // This skips the empty pieces from "a=1&&b=2" or from a trailing '&'.
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        // A pair with no name ("=x") is dropped; a pair with no '=' ("flag") becomes a name with
        // an empty value.
        if (equals == 0)
            continue;
        const auto name = decodeFormComponent(
            equals < 0 ? QByteArrayView(pair) : QByteArrayView(pair).first(equals), error);
        if (!name)
            return std::nullopt;
        QString value;
        if (equals > 0) {
            const auto decoded =
                decodeFormComponent(QByteArrayView(pair).sliced(equals + 1), error);
            if (!decoded)
                return std::nullopt;
            value = *decoded;
        }
        // A repeated name keeps its last value, since insert replaces the earlier one.
        fields.insert(*name, value);
    }
    return fields;
}

bool isFormContentType(QByteArrayView contentType) {
    // Parameters after ';' are ignored and case is not compared, so
    // "Application/X-WWW-Form-Urlencoded; charset=UTF-8" counts as form data.
    const qsizetype semicolon = contentType.indexOf(';');
    const QByteArrayView mime =
        (semicolon < 0 ? contentType : contentType.first(semicolon)).trimmed();
    return mime.compare("application/x-www-form-urlencoded", Qt::CaseInsensitive) == 0;
}

std::optional<QJsonObject> readPayload(const HttpRequest& request, QString& error) {
    // The whole body must be UTF-8 before either reader sees it, form data included.
    const auto text = decodeUtf8(request.body);
    if (!text) {
        error = QStringLiteral("Body is not valid UTF-8.");
        return std::nullopt;
    }
    // A blank body reads as an empty object, which later fails for its missing "url".
    if (text->trimmed().isEmpty())
        return QJsonObject();
    if (isFormContentType(request.contentType))
        return decodeForm(request.body, error);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &parseError);
    // Only a failed parse of text that does not start with '{' is probed. "5" wrapped as "[5]"
    // parses to one element, so the sender hears it is not an object; "1,2" wraps to two elements
    // and falls through to the parse error.
    if (parseError.error != QJsonParseError::NoError && !text->trimmed().startsWith(u'{')) {
        // The reader takes only objects and arrays at the top; a lone string, number or
        // literal is still JSON, just not an object.
        QJsonParseError wrappedError;
        const QJsonDocument wrapped =
            QJsonDocument::fromJson("[" + text->toUtf8() + "]", &wrappedError);
        if (wrappedError.error == QJsonParseError::NoError && wrapped.array().size() == 1) {
            error = QStringLiteral("Body must be a JSON object.");
            return std::nullopt;
        }
    }
    if (parseError.error != QJsonParseError::NoError) {
        error = QStringLiteral("Body is not valid JSON (%1 at offset %2).")
                    .arg(parseError.errorString())
                    .arg(parseError.offset);
        return std::nullopt;
    }
    // A top-level array parses without error and is refused here.
    if (!document.isObject()) {
        error = QStringLiteral("Body must be a JSON object.");
        return std::nullopt;
    }
    return document.object();
}

// The text form of a member that is not a string ({"url": 5} gives "5").
QString textForm(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // Numbers go through QVariant's text form, so 5 gives "5".
        return value.toVariant().toString();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    // Null and undefined members have no text; callers treat that as absent or empty.
    return {};
}

bool isPresent(const QJsonValue& value) {
    return !value.isUndefined() && !value.isNull();
}

// A member's text form, trimmed; none when absent or blank.
std::optional<QString> optionalText(const QJsonObject& payload, QLatin1StringView name) {
    const QJsonValue value = payload.value(name);
    if (!isPresent(value))
        return std::nullopt;
    // Trimming before the emptiness check makes "   " count as absent.
    QString text = textForm(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// "2 KiB", "512 bytes"
QString sizeText(qsizetype bytes) {
    // Only whole KiB are written as KiB: 2048 gives "2 KiB", and 512 gives "512 bytes".
    if (bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

bool hasControlCharacter(const QString& text) {
    // Tab and DEL count as control characters too. Callers pass trimmed text, so only whitespace
    // inside the value reaches this check.
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

} // namespace

std::variant<OfferedLink, OfferRefusal> readOfferedLink(const HttpRequest& request) {
    QString error;
    // Any method other than POST reads the query as form data, whatever the content type.
    const std::optional<QJsonObject> payload =
        request.method == "POST" ? readPayload(request, error) : decodeForm(request.query, error);
    if (!payload)
        return OfferRefusal{400, error};

    QJsonValue linkValue = payload->value(QLatin1StringView("url"));
    // "link" is read only when "url" is absent or null, so a blank "url" is refused rather than
    // replaced.
    if (!isPresent(linkValue))
        linkValue = payload->value(QLatin1StringView("link"));
    const QString link = isPresent(linkValue) ? textForm(linkValue).trimmed() : QString();
    if (link.isEmpty())
        return OfferRefusal{400, QStringLiteral("Missing \"url\".")};
    // The limit is in UTF-8 bytes: 30000 three-byte characters make 90000 bytes and get 414.
    if (link.toUtf8().size() > offerLimits::linkBytes)
        return OfferRefusal{414, QStringLiteral("The link is longer than 64 KiB.")};
    // The same check as the download engine's: what is queued here can be fetched.
    if (const LinkCheck check = checkLink(link); !check.isFetchable())
        return OfferRefusal{400, check.error};

    OfferedLink offered;
    offered.link = link;
    offered.fileName = optionalText(*payload, QLatin1StringView("fileName"));
    // The file name is bounded in UTF-16 code units, unlike the byte limits of the other fields.
    if (offered.fileName && offered.fileName->size() > offerLimits::fileNameLength)
        return OfferRefusal{400, QStringLiteral("\"fileName\" is longer than %1 characters.")
                                     .arg(offerLimits::fileNameLength)};
    // These go into the header lines of every request of the download: a line break in one
    // would end its header there, and dropping the value quietly would fetch the sign-in page
    // instead of the file. The sender hears what was wrong.
    struct ContextField {
        QLatin1StringView name;
        std::optional<QString>* field;
        qsizetype maxBytes;
    };
    // Each entry points at its member of offered, so one loop fills and checks all three.
    const ContextField context[] = {
        {QLatin1StringView("referer"), &offered.referer, offerLimits::refererBytes},
        {QLatin1StringView("userAgent"), &offered.userAgent, offerLimits::userAgentBytes},
        {QLatin1StringView("cookies"), &offered.cookies, offerLimits::cookiesBytes},
    };
    for (const auto& [name, field, maxBytes] : context) {
        *field = optionalText(*payload, name);
        if (!*field)
            continue;
        // The control-character check runs before the size check, so a value that fails both gets
        // 400, not 413.
        if (hasControlCharacter(**field))
            return OfferRefusal{
                400, QStringLiteral("\"%1\" contains a control character.").arg(QString(name))};
        // Bytes are counted in UTF-8: a 3000-byte referer is over 2048 and is refused as "longer
        // than 2 KiB".
        if ((*field)->toUtf8().size() > maxBytes)
            return OfferRefusal{
                413,
                QStringLiteral("\"%1\" is longer than %2.").arg(QString(name), sizeText(maxBytes))};
    }
    // A file checked against a checksum the sender mistyped would only fail at its end.
    if (const std::optional<QString> text = optionalText(*payload, QLatin1StringView("checksum"))) {
        auto checksum = parseChecksum(*text);
        // parseChecksum gives a Checksum or a QString saying why not; that reason is passed on
        // behind the member's name.
        if (const QString* why = std::get_if<QString>(&checksum))
            return OfferRefusal{400, QStringLiteral("\"checksum\": ") + *why};
        offered.checksum = std::get<Checksum>(checksum);
    }
    // The source is read from the request itself, and only once every member has passed.
    offered.source = classify(request);
    return offered;
}

} // namespace kvt::bridge
