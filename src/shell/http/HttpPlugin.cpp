/*
 * Translates the page's commands into calls on one HttpClient and its results into answers. The
 * fetch command has its arguments checked and turned into an HttpRequest, opens it and answers
 * with an id. The other commands carry that id back as rid, which invoke() checks before it
 * reaches the client. Sending and reading answer through callbacks, while opening and cancelling
 * answer at once.
 */
#include "HttpPlugin.h"

#include "../core/App.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QWebEnginePage>

namespace {

Result<QList<QPair<QString, QString>>> headerPairs(const CommandCall &call)
{
    const QJsonValue value = call.args().value(QStringLiteral("headers"));
    QList<QPair<QString, QString>> pairs;
    if (value.isUndefined() || value.isNull())
        return pairs;
    const QString invalid = QStringLiteral("invalid args `headers` for command `%1`: expected a list of [name, value] pairs")
                                .arg(call.name());
    if (!value.isArray())
        return fail(invalid);
    for (const QJsonValue &pair : value.toArray()) {
        // toArray() gives an empty array for an entry that is not one, so the size check refuses
        // it before parts[0] is touched.
        const QJsonArray parts = pair.toArray();
        if (parts.size() != 2 || !parts[0].isString() || !parts[1].isString())
            return fail(invalid);
        pairs.append({parts[0].toString(), parts[1].toString()});
    }
    return pairs;
}

// An optional number of milliseconds; 0 when absent.
Result<int> milliseconds(const CommandCall &call, const QString &key)
{
    const QJsonValue value = call.args().value(key);
    if (value.isUndefined() || value.isNull())
        return 0;
    const auto ms = call.integer(key);
    if (!ms)
        return fail(ms.error());
    // Checked before the cast to int, which would otherwise change a larger value: 2147483648 is
    // refused here.
    if (*ms < 0 || *ms > std::numeric_limits<int>::max())
        return fail(QStringLiteral("invalid args `%1` for command `%2`: out of range").arg(key, call.name()));
    return static_cast<int>(*ms);
}

// Stops at the first bad argument, so the order of the checks decides which error the page sees.
// The URL is only copied here; open() judges it.
Result<HttpRequest> requestOf(const CommandCall &call)
{
    HttpRequest request;
    const auto method = call.text(QStringLiteral("method"));
    if (!method)
        return fail(method.error());
    const auto url = call.text(QStringLiteral("url"));
    if (!url)
        return fail(url.error());
    const auto headers = headerPairs(call);
    if (!headers)
        return fail(headers.error());
    const auto body = call.optionalText(QStringLiteral("body"));
    if (!body)
        return fail(body.error());
    request.method = *method;
    request.url = *url;
    request.headers = *headers;
    if (*body) {
        // Without the abort option, characters outside the base64 alphabet would be skipped and a
        // different body sent. For example, "aGk=" becomes the two bytes "hi".
        const auto decoded = QByteArray::fromBase64Encoding(body->value().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return fail(QStringLiteral("invalid args `body` for command `%1`: not base64").arg(call.name()));
        request.body = *decoded;
    }
    const auto connectTimeout = milliseconds(call, QStringLiteral("connectTimeout"));
    if (!connectTimeout)
        return fail(connectTimeout.error());
    request.connectTimeoutMs = *connectTimeout;
    const auto idleTimeout = milliseconds(call, QStringLiteral("idleTimeout"));
    if (!idleTimeout)
        return fail(idleTimeout.error());
    request.idleTimeoutMs = *idleTimeout;
    const QJsonValue credentialHeaders = call.args().value(QStringLiteral("credentialHeaders"));
    if (!credentialHeaders.isUndefined() && !credentialHeaders.isNull()) {
        const auto credentials = call.textList(QStringLiteral("credentialHeaders"));
        if (!credentials)
            return fail(credentials.error());
        request.credentialHeaders = *credentials;
    }
    const QJsonValue publicOnly = call.args().value(QStringLiteral("publicOnly"));
    // Anything but a boolean is refused, because toBool() answers false for the text "true" or the
    // number 1 and would silently lift the restriction.
    if (!publicOnly.isUndefined() && !publicOnly.isNull()) {
        if (!publicOnly.isBool())
            return fail(QStringLiteral("invalid args `publicOnly` for command `%1`: not a boolean").arg(call.name()));
        request.publicOnly = publicOnly.toBool();
    }
    return request;
}

// Headers go out as a list of pairs because an object would keep one value per name and lose
// repeats such as Set-Cookie.
QJsonObject headJson(const HttpResponseHead &head)
{
    QJsonArray headers;
    for (const auto &[name, value] : head.headers)
        headers.append(QJsonArray{name, value});
    return {{QStringLiteral("status"), head.status},
            {QStringLiteral("statusText"), head.statusText},
            {QStringLiteral("url"), head.url.toString(QUrl::FullyEncoded)},
            {QStringLiteral("headers"), headers}};
}

} // namespace

// With m_client as the context object, the connection ends when the client is destroyed, so the
// captured pointer is not used after that.
void HttpPlugin::windowCreated(App &app, QMainWindow &window)
{
    Q_UNUSED(window);
    // A reloaded page can neither read nor cancel what the old one started.
    if (QWebEnginePage *page = app.page())
        QObject::connect(page, &QWebEnginePage::loadStarted, &m_client, [this] { m_client.cancelAll(); });
}

// True means the command was taken, even when the answer is an error; false leaves the call
// unanswered here.
bool HttpPlugin::invoke(const QString &command, const CommandCall &call)
{
    if (command == QLatin1String("fetch")) {
        fetch(call);
        return true;
    }
    const bool known = command == QLatin1String("fetch_send") || command == QLatin1String("fetch_read_body")
        || command == QLatin1String("fetch_cancel") || command == QLatin1String("fetch_cancel_body");
    if (!known)
        return false;
    const auto rid = call.integer(QStringLiteral("rid"));
    // The range is checked before narrowing: 4294967297 would wrap to 1 and could reach another
    // request. Ids start at 1, so 0 is refused too.
    if (!rid || *rid <= 0 || *rid > std::numeric_limits<quint32>::max()) {
        call.respond(fail(rid ? QStringLiteral("no request with id %1").arg(*rid) : rid.error()));
        return true;
    }
    const auto id = static_cast<quint32>(*rid);
    if (command == QLatin1String("fetch_send")) {
        // The lambda holds its own copy of the call, since the answer can come after invoke() has
        // returned.
        m_client.send(id, [call](Result<HttpResponseHead> head) {
            call.respond(head ? Result<Answer>(Answer(QJsonValue(headJson(*head)))) : fail(head.error()));
        });
    } else if (command == QLatin1String("fetch_read_body")) {
        // Two layers are unpacked: the outer one tells failure from success, the inner one a chunk
        // from the end of the body.
        m_client.readBody(id, [call](Result<std::optional<QByteArray>> chunk) {
            if (!chunk)
                call.respond(fail(chunk.error()));
            else if (*chunk)
                call.respond(Answer(**chunk));
            else
                call.respond(Answer(QJsonValue()));
        });
    } else {
        // Both cancel commands end the whole request. An id that is already gone still gets null,
        // as the client ignores it.
        m_client.cancel(id);
        call.respond(Answer(QJsonValue()));
    }
    return true;
}

void HttpPlugin::fetch(const CommandCall &call)
{
    const auto request = requestOf(call);
    if (!request) {
        call.respond(fail(request.error()));
        return;
    }
    // The scope of this call is handed over here; the later commands pass only the id. The cast to
    // qint64 holds every quint32 value and picks one QJsonValue constructor.
    const auto id = m_client.open(*request, UrlScope::fromValues(call.scope()));
    call.respond(id ? Result<Answer>(Answer(QJsonValue(static_cast<qint64>(*id)))) : fail(id.error()));
}
