// Serves the embedded page under the app's own scheme, decompressing each file
// on request. The document carries the page's content-security policy.
#pragma once

#include "../assets/EmbeddedAsset.h"

#include <QWebEngineUrlSchemeHandler>

class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    AppSchemeHandler(EmbeddedAssets assets, QString documentPath, QString policy, QObject *parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob *job) override;

    // The document with the policy placed first in its head.
    static QByteArray withPolicy(const QByteArray &html, const QString &policy);

private:
    EmbeddedAssets m_assets;
    QString m_documentPath;
    QString m_policy;
};
