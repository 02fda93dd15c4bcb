// The HTTP facility as the page calls it ("plugin:http|..."). Every request
// is checked against the URL scope that came with the call's permission.
//
//   fetch {method, url, headers: [[name, value]...], body?: base64 text,
//          connectTimeout?: ms, idleTimeout?: ms, publicOnly?: bool,
//          credentialHeaders?: [name...]}            -> request id
//   fetch_send {rid}        -> {status, statusText, url, headers: [[name, value]...]}
//   fetch_read_body {rid}   -> the next chunk as raw bytes (never empty), or
//                              null once the body has ended
//   fetch_cancel {rid}      -> null; ends the request at any stage
//   fetch_cancel_body {rid} -> null; the page stops reading the body
//
// Requests still open when the page starts loading again are cancelled.
#pragma once

#include "HttpClient.h"
#include "../core/Plugin.h"

class HttpPlugin : public Plugin {
public:
    QString name() const override { return QStringLiteral("http"); }
    void windowCreated(App &app, QMainWindow &window) override;
    bool invoke(const QString &command, const CommandCall &call) override;

    const HttpClient &client() const { return m_client; }

private:
    void fetch(const CommandCall &call);

    HttpClient m_client;
};
