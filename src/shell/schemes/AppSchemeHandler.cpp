#include "AppSchemeHandler.h"

#include <QBuffer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>

AppSchemeHandler::AppSchemeHandler(EmbeddedAssets assets, QString documentPath, QString policy, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent), m_assets(assets), m_documentPath(std::move(documentPath)),
      m_policy(std::move(policy))
{
}

QByteArray AppSchemeHandler::withPolicy(const QByteArray &html, const QString &policy)
{
    QByteArray meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    meta += policy.toHtmlEscaped().toUtf8();
    meta += "\">";
    const qsizetype head = html.indexOf("<head>");
    if (head < 0)
        return meta + html;
    QByteArray out = html;
    out.insert(head + 6, meta);
    return out;
}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    QString path = job->requestUrl().path();
    if (path.isEmpty() || path == QLatin1String("/"))
        path = m_documentPath;
    const EmbeddedAsset *asset = m_assets.find(path);
    if (!asset) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    QByteArray bytes = EmbeddedAssets::decompress(*asset);
    if (bytes.isEmpty() && asset->size != 0) {
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    if (path == m_documentPath)
        bytes = withPolicy(bytes, m_policy);
    auto *buffer = new QBuffer(job);
    buffer->setData(bytes);
    job->reply(asset->mimeType, buffer);
}
