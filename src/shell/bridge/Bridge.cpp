/*
 * Carries calls from the page to App::route() and brings answers and events back as signals. An
 * answer leaves under the id its call came with, whichever thread produced it. Calls and events
 * pass only while the page shows a document of the app's origin.
 */
#include "Bridge.h"

#include "../core/App.h"

#include <QThread>
#include <QWebEnginePage>

#include <cstdio>

namespace {

// The key beside "ok" tells the page how to read the answer: "bytes" is base64, "json" is text
// passed on unparsed, and "value" is the JSON value itself.
QJsonObject encodeAnswer(const Result<Answer> &answer)
{
    if (!answer)
        return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), answer.error()}};
    if (const auto *bytes = std::get_if<QByteArray>(&*answer))
        return {{QStringLiteral("ok"), true}, {QStringLiteral("bytes"), QString::fromLatin1(bytes->toBase64())}};
    if (const auto *json = std::get_if<JsonText>(&*answer))
        return {{QStringLiteral("ok"), true}, {QStringLiteral("json"), QString::fromUtf8(json->text)}};
    return {{QStringLiteral("ok"), true}, {QStringLiteral("value"), std::get<QJsonValue>(*answer)}};
}

} // namespace

Bridge::Bridge(App &app, QWebEnginePage *page, QString windowLabel, QUrl origin, QObject *parent)
    : QObject(parent), m_app(app), m_page(page), m_windowLabel(std::move(windowLabel)), m_origin(std::move(origin)),
      m_heapTrim(std::chrono::seconds(3))
{
    connect(&m_app, &App::eventReady, this, [this](const QList<int> &handlers, const QString &event,
                                                   const QJsonValue &payload) {
        if (!isAppDocument())
            return;
        QJsonArray ids;
        for (int handler : handlers)
            ids.append(handler);
        emit eventSent(ids, event, QJsonObject{{QStringLiteral("payload"), payload}});
    });
}

bool Bridge::isAppDocument() const
{
    // The pointer turns null when the page is destroyed; without a page nothing is accepted or
    // sent.
    if (!m_page)
        return false;
    const QUrl url = m_page->url();
    // port() is -1 when the address names none, so an address that spells out its default port
    // differs from one that leaves it out.
    return url.scheme() == m_origin.scheme() && url.host() == m_origin.host() && url.port() == m_origin.port();
}

void Bridge::invoke(int id, const QString &command, const QJsonValue &args, const QJsonValue &body,
                    const QJsonObject &headers)
{
    if (!isAppDocument()) {
        std::fprintf(stderr, "[bridge] call from a foreign document refused: %s\n",
                     qPrintable(m_page ? m_page->url().toDisplayString() : QString()));
        return;
    }
    m_heapTrim.busy();
    CommandCall::Payload payload;
    payload.args = args.toObject();
    // An empty string still counts as a body; null leaves hasBody false.
    if (body.isString()) {
        payload.body = QByteArray::fromBase64(body.toString().toLatin1());
        payload.hasBody = true;
    }
    QHash<QString, QString> headerMap;
    for (auto it = headers.begin(); it != headers.end(); ++it)
        headerMap.insert(it.key(), it.value().toString());

    // Answers may come from worker threads; they are carried back here.
    QPointer<Bridge> self(this);
    Responder responder = [self, id](Result<Answer> answer) {
        const QJsonObject encoded = encodeAnswer(answer);
        auto deliver = [self, id, encoded] {
            // Tested at delivery, not when the answer is made: the bridge may have gone, or a
            // restart been requested, while the answer waited in the queue.
            if (!self || self->m_app.restartRequested())
                return;
            self->m_heapTrim.busy();
            emit self->answered(id, encoded);
        };
        if (self && QThread::currentThread() == self->thread())
            deliver();
        else if (self)
            QMetaObject::invokeMethod(self.data(), deliver, Qt::QueuedConnection);
    };
    m_app.route(CommandCall(command, std::move(payload), std::move(headerMap), &m_app, m_page, std::move(responder)),
                m_windowLabel);
}
