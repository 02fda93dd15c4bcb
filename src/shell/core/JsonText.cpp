#include "JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>

JsonText JsonText::of(const QJsonValue &value)
{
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
