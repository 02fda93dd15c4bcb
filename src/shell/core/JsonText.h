// JSON text whose object keys keep the order in which they were written.
// QJsonObject sorts its keys, so records whose key order is part of the command
// interface are written with these helpers and reach the page as text that the
// bridge parses there.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>

#include <initializer_list>
#include <utility>

struct JsonText {
    QByteArray text;   // one complete JSON value, compact

    static JsonText of(const QJsonValue &value);
    // An object with the fields in the order given.
    static JsonText record(std::initializer_list<std::pair<const char *, JsonText>> fields);
    static JsonText list(const QList<JsonText> &items);
    static JsonText null() { return {QByteArrayLiteral("null")}; }
};
