#include "SvgWithoutDtd.h"

#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

struct Decoded {
    std::optional<QStringConverter::Encoding> utf16;  // nothing for UTF-8
    bool byteOrderMark = false;
    QByteArray utf8;
};

// The text as the engine decodes it: a byte order mark decides, else UTF-8.
// Each step below looks for ASCII only, which UTF-8 keeps as it is.
Decoded decoded(const QByteArray &svg)
{
    if (svg.startsWith("\xEF\xBB\xBF"))
        return {std::nullopt, true, svg.mid(3)};
    for (const auto &[mark, encoding] : {std::pair{QByteArrayView("\xFF\xFE"), QStringConverter::Utf16LE},
                                         std::pair{QByteArrayView("\xFE\xFF"), QStringConverter::Utf16BE}}) {
        if (svg.startsWith(mark)) {
            QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
            const QString text = decoder.decode(QByteArrayView(svg).sliced(2));
            return {encoding, true, text.toUtf8()};
        }
    }
    return {std::nullopt, false, svg};
}

// True when every encoding that an XML declaration names is one of `labels`:
// the engine would decode by a declared encoding where no byte order mark
// decides, and bytes of another encoding may hide a declaration from the
// search below.
bool declaresOnly(const QByteArray &lowered, const QList<QByteArray> &labels)
{
    for (qsizetype at = lowered.indexOf("<?xml"); at >= 0; at = lowered.indexOf("<?xml", at + 1)) {
        const qsizetype end = lowered.indexOf('>', at);
        if (end < 0)
            return false;
        const QByteArray declaration = lowered.sliced(at, end - at);
        for (qsizetype name = declaration.indexOf("encoding"); name >= 0; name = declaration.indexOf("encoding", name + 1)) {
            const QByteArray rest = declaration.mid(name + 8).trimmed();
            if (!rest.startsWith('='))
                return false;
            const QByteArray value = rest.mid(1).trimmed();
            const char quote = value.isEmpty() ? 0 : value[0];
            const qsizetype close = quote == '"' || quote == '\'' ? value.indexOf(quote, 1) : -1;
            if (close < 0 || !labels.contains(value.sliced(1, close - 1).trimmed()))
                return false;
        }
    }
    return true;
}

// Where the document type declaration that starts at `start` ends (just past
// its ">"), stepping over quoted text and, in its internal subset, comments
// and processing instructions; nothing when it does not end.
std::optional<qsizetype> declarationEnd(const QByteArray &text, qsizetype start)
{
    char quote = 0;
    bool subset = false;
    for (qsizetype at = start; at < text.size(); ++at) {
        const char c = text[at];
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        const QByteArrayView here = QByteArrayView(text).sliced(at);
        if (subset && (here.startsWith("<!--") || here.startsWith("<?"))) {
            const bool comment = text[at + 1] == '!';
            const qsizetype close = text.indexOf(comment ? "-->" : "?>", at + 2);
            if (close < 0)
                return std::nullopt;
            at = close + (comment ? 2 : 1);
            continue;
        }
        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[')
            subset = true;
        else if (c == ']')
            subset = false;
        else if (c == '>' && !subset)
            return at + 1;
    }
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> svgWithoutDtd(const QByteArray &svg)
{
    const Decoded text = decoded(svg);
    if (text.utf8.contains('\0'))
        return std::nullopt;
    const QList<QByteArray> labels = !text.utf16 ? QList<QByteArray>{"utf-8", "utf8"}
        : *text.utf16 == QStringConverter::Utf16LE ? QList<QByteArray>{"utf-16", "utf-16le"}
                                                    : QList<QByteArray>{"utf-16", "utf-16be"};
    if (!declaresOnly(text.utf8.toLower(), labels))
        return std::nullopt;

    const qsizetype start = text.utf8.toLower().indexOf("<!doctype");
    if (start < 0)
        return text.utf8.toLower().contains("<!entity") ? std::nullopt : std::optional(svg);
    const auto end = declarationEnd(text.utf8, start);
    if (!end)
        return std::nullopt;
    const QByteArray kept = text.utf8.left(start) + text.utf8.mid(*end);
    // Whatever the search above made of the declaration, nothing that
    // declares an entity may be left.
    const QByteArray lowered = kept.toLower();
    if (lowered.contains("<!doctype") || lowered.contains("<!entity"))
        return std::nullopt;
    if (!text.utf16)
        return text.byteOrderMark ? "\xEF\xBB\xBF" + kept : kept;
    QStringEncoder encoder(*text.utf16, QStringConverter::Flag::WriteBom);
    return QByteArray(encoder.encode(QString::fromUtf8(kept)));
}
