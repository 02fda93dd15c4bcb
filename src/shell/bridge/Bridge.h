// The page's channel to the shell, published on the web view's web channel.
// Thin on purpose: it decodes a call, hands it to the application's router and
// carries answers and events back. It answers only the app's own document.
#pragma once

#include "../core/QuietHeapTrim.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QUrl>

class App;
class QWebEnginePage;

class Bridge : public QObject {
    Q_OBJECT
public:
    // `origin` is the only document origin whose calls are answered.
    Bridge(App &app, QWebEnginePage *page, QString windowLabel, QUrl origin, QObject *parent = nullptr);

    // `args` is the object of named arguments; `body` is null or the base64 text
    // of a raw byte body; `headers` are the request headers.
    Q_INVOKABLE void invoke(int id, const QString &command, const QJsonValue &args, const QJsonValue &body,
                            const QJsonObject &headers);

signals:
    // {ok: true, value} | {ok: true, bytes: base64} | {ok: true, json: text}
    // | {ok: false, error: text}
    void answered(int id, const QJsonObject &answer);
    // {payload}: wrapped, since the channel carries objects but not bare values.
    void eventSent(const QJsonArray &handlers, const QString &event, const QJsonObject &message);

private:
    bool isAppDocument() const;

    App &m_app;
    QPointer<QWebEnginePage> m_page;
    QString m_windowLabel;
    QUrl m_origin;
    // Calls come in bursts (the start, an import, a sync); the heap they freed goes back after each.
    QuietHeapTrim m_heapTrim;
};
