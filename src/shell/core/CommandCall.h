// One command call from the page, as the bridge hands it to a handler.
// A call is a cheap handle: copies share the payload and the single answer.
#pragma once

#include "JsonText.h"
#include "Result.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class App;
class QWebEnginePage;

// What a command answers on success: a JSON value, raw bytes, or JSON text
// whose object keys keep their written order.
using Answer = std::variant<QJsonValue, QByteArray, JsonText>;

// Delivers the one answer of a call to the page. Safe to call from any thread.
using Responder = std::function<void(Result<Answer>)>;

class CommandCall {
public:
    struct Payload {
        QJsonObject args;          // named arguments
        QByteArray body;           // raw byte body, when the page sent one
        bool hasBody = false;
    };

    CommandCall(QString name, Payload payload, QHash<QString, QString> headers, App *app,
                QWebEnginePage *webview, Responder responder);

    const QString &name() const { return m_shared->name; }
    const QJsonObject &args() const { return m_shared->payload.args; }
    bool hasBody() const { return m_shared->payload.hasBody; }
    const QByteArray &body() const { return m_shared->payload.body; }
    // Request header by name, case-insensitive; empty when absent.
    QString header(const QString &name) const;
    bool hasHeader(const QString &name) const;
    App &app() const { return *m_shared->app; }
    QWebEnginePage *webview() const { return m_shared->webview; }

    // Scope values that came with the permission that let a plugin call through.
    const QJsonArray &scope() const { return m_shared->scope; }
    void setScope(QJsonArray scope) { m_shared->scope = std::move(scope); }

    // Named arguments, converted to their kind. A missing or ill-typed key gives
    // the standard argument error, which names the key and the command.
    Result<QString> text(const QString &key) const;
    Result<QStringList> textList(const QString &key) const;
    Result<bool> boolean(const QString &key) const;
    // A whole number: fractions and values beyond what a page number holds
    // exactly (2^53) are refused.
    Result<qint64> integer(const QString &key) const;
    // An argument that may be absent or null.
    Result<std::optional<QString>> optionalText(const QString &key) const;

    // The answer; only the first one of a call reaches the page.
    void respond(Result<Answer> answer) const;

private:
    QString argumentError(const QString &key, const QString &reason) const;

    struct Shared {
        QString name;
        Payload payload;
        QHash<QString, QString> headers;
        App *app = nullptr;
        QWebEnginePage *webview = nullptr;
        Responder responder;
        QJsonArray scope;
        std::atomic_bool answered = false;
    };
    std::shared_ptr<Shared> m_shared;
};
