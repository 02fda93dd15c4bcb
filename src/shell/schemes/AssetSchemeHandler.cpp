#include "AssetSchemeHandler.h"

#include "AssetScope.h"

#include <QFile>
#include <QMimeDatabase>
#include <QUrl>
#include <QWebEngineUrlRequestJob>

#include <cstdio>

AssetSchemeHandler::AssetSchemeHandler(const AssetScope &scope, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent), m_scope(scope)
{
}

QString AssetSchemeHandler::filePath(const QUrl &url)
{
    // The whole path is one percent-encoded component; decoding it may give "/".
    const QByteArray encoded = url.path(QUrl::FullyEncoded).toUtf8().mid(1);
    return QUrl::fromPercentEncoding(encoded);
}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QString path = filePath(job->requestUrl());
    if (!m_scope.allows(path)) {
        std::fprintf(stderr, "[asset] outside the asset scope: %s\n", qPrintable(path));
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    auto *file = new QFile(path, job);
    if (!file->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    job->reply(QMimeDatabase().mimeTypeForFile(path).name().toUtf8(), file);
}
