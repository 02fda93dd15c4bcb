// Serves local files to the page as "asset://localhost/<percent-encoded path>",
// only when the file lies inside the asset scope.
#pragma once

#include <QWebEngineUrlSchemeHandler>

class AssetScope;

class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    explicit AssetSchemeHandler(const AssetScope &scope, QObject *parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob *job) override;

    // The local path that an asset URL names.
    static QString filePath(const QUrl &url);

private:
    const AssetScope &m_scope;
};
