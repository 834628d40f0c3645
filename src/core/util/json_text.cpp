#include "core/util/json_text.h"

namespace kvt {

namespace {

constexpr char hex[] = "0123456789abcdef";

// UTF-8 text escaped as a JSON string's contents.
void appendEscapedUtf8(QByteArray& out, const QByteArray& utf8) {
    // Runs that need no escaping are copied at once.
    qsizetype plainFrom = 0;
    const auto flush = [&](qsizetype upTo) {
        out.append(utf8.constData() + plainFrom, upTo - plainFrom);
    };
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        flush(i);
        plainFrom = i + 1;
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
            break;
        }
    }
    flush(utf8.size());
}

bool isSurrogate(char16_t c) {
    return (c & 0xF800) == 0xD800;
}

} // namespace

void appendJsonString(QByteArray& out, const QString& text) {
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    // A surrogate without its other half has no UTF-8 form; it is written as a \u escape,
    // which reads back as the same text. Everything between such surrogates goes as UTF-8.
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    qsizetype pieceFrom = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isSurrogate(units[i]))
            continue;
        if (QChar::isHighSurrogate(units[i]) && i + 1 < text.size() &&
            QChar::isLowSurrogate(units[i + 1])) {
            ++i;
            continue;
        }
        appendEscapedUtf8(out, QStringView(text).mid(pieceFrom, i - pieceFrom).toUtf8());
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += hex[(units[i] >> shift) & 0xF];
        pieceFrom = i + 1;
    }
    if (pieceFrom == 0)
        appendEscapedUtf8(out, text.toUtf8());
    else
        appendEscapedUtf8(out, QStringView(text).mid(pieceFrom).toUtf8());
    out += '"';
}

QByteArray jsonString(const QString& text) {
    QByteArray out;
    appendJsonString(out, text);
    return out;
}

} // namespace kvt
