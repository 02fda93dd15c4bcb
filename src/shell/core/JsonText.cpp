#include "JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

// A JSON string as QJsonDocument writes it: UTF-8, with quotes, backslashes
// and control characters escaped.
QByteArray quoted(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += QByteArrayLiteral("\\u00") + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    out += '"';
    return out;
}

} // namespace

JsonText JsonText::of(const QJsonValue &value)
{
    // Strings and whole numbers, the bulk of long answers, are written
    // directly: a document per value costs more than the value itself.
    if (value.isString())
        return {quoted(value.toString())};
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (number == double(qint64(number)) && std::abs(number) < 9007199254740992.0)
            return {QByteArray::number(qint64(number))};
    }
    // QJsonDocument writes only arrays and objects: wrap the value and unwrap it.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return {wrapped.mid(1, wrapped.size() - 2)};
}

JsonText JsonText::record(std::initializer_list<std::pair<const char *, JsonText>> fields)
{
    QByteArray text("{");
    for (const auto &[key, value] : fields) {
        if (text.size() > 1)
            text += ',';
        text += of(QString::fromUtf8(key)).text + ':' + value.text;
    }
    return {text + '}'};
}

JsonText JsonText::list(const QList<JsonText> &items)
{
    QByteArray text("[");
    for (const JsonText &item : items) {
        if (text.size() > 1)
            text += ',';
        text += item.text;
    }
    return {text + ']'};
}
