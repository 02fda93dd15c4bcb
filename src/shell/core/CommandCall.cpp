#include "CommandCall.h"

#include <cmath>

namespace {

QString kindOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("boolean");
    case QJsonValue::Double: return QStringLiteral("number");
    case QJsonValue::String: return QStringLiteral("string");
    case QJsonValue::Array: return QStringLiteral("array");
    case QJsonValue::Object: return QStringLiteral("object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}

} // namespace

CommandCall::CommandCall(QString name, Payload payload, QHash<QString, QString> headers, App *app,
                         QWebEnginePage *webview, Responder responder)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->name = std::move(name);
    m_shared->payload = std::move(payload);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        m_shared->headers.insert(it.key().toLower(), it.value());
    m_shared->app = app;
    m_shared->webview = webview;
    m_shared->responder = std::move(responder);
}

QString CommandCall::header(const QString &name) const
{
    return m_shared->headers.value(name.toLower());
}

bool CommandCall::hasHeader(const QString &name) const
{
    return m_shared->headers.contains(name.toLower());
}

QString CommandCall::argumentError(const QString &key, const QString &reason) const
{
    return QStringLiteral("invalid args `%1` for command `%2`: %3").arg(key, name(), reason);
}

Result<QString> CommandCall::text(const QString &key) const
{
    const QJsonValue value = args().value(key);
    if (value.isUndefined() || value.isNull())
        return fail(argumentError(key, QStringLiteral("command %1 missing required key %2").arg(name(), key)));
    if (!value.isString())
        return fail(argumentError(key, QStringLiteral("invalid type: %1, expected a string").arg(kindOf(value))));
    return value.toString();
}

Result<std::optional<QString>> CommandCall::optionalText(const QString &key) const
{
    const QJsonValue value = args().value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    if (!value.isString())
        return fail(argumentError(key, QStringLiteral("invalid type: %1, expected a string").arg(kindOf(value))));
    return std::optional<QString>(value.toString());
}

Result<QStringList> CommandCall::textList(const QString &key) const
{
    const QJsonValue value = args().value(key);
    if (value.isUndefined() || value.isNull())
        return fail(argumentError(key, QStringLiteral("command %1 missing required key %2").arg(name(), key)));
    if (!value.isArray())
        return fail(argumentError(key, QStringLiteral("invalid type: %1, expected a sequence").arg(kindOf(value))));
    QStringList list;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            return fail(argumentError(key, QStringLiteral("invalid type: %1, expected a string").arg(kindOf(item))));
        list.append(item.toString());
    }
    return list;
}

Result<bool> CommandCall::boolean(const QString &key) const
{
    const QJsonValue value = args().value(key);
    if (value.isUndefined() || value.isNull())
        return fail(argumentError(key, QStringLiteral("command %1 missing required key %2").arg(name(), key)));
    if (!value.isBool())
        return fail(argumentError(key, QStringLiteral("invalid type: %1, expected a boolean").arg(kindOf(value))));
    return value.toBool();
}

Result<qint64> CommandCall::integer(const QString &key) const
{
    constexpr double kExact = 9007199254740992.0; // 2^53
    const QJsonValue value = args().value(key);
    if (value.isUndefined() || value.isNull())
        return fail(argumentError(key, QStringLiteral("command %1 missing required key %2").arg(name(), key)));
    const double number = value.toDouble();
    if (!value.isDouble() || number != std::trunc(number) || std::abs(number) > kExact)
        return fail(argumentError(key, QStringLiteral("invalid type: %1, expected an integer").arg(kindOf(value))));
    return static_cast<qint64>(number);
}

void CommandCall::respond(Result<Answer> answer) const
{
    if (m_shared->answered.exchange(true))
        return;
    if (m_shared->responder)
        m_shared->responder(std::move(answer));
}
