#include "BundleSchemeHandler.h"

#include "shell/schemes/AppSchemeHandler.h"

#include <QBuffer>
#include <QFile>
#include <QMimeDatabase>
#include <QUrl>
#include <QWebEngineUrlRequestJob>

BundleSchemeHandler::BundleSchemeHandler(const QString &folder, QString policy, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent), m_folder(QDir(folder).absolutePath()), m_policy(std::move(policy))
{
}

void BundleSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    QString path = QDir::cleanPath(job->requestUrl().path());
    if (path.isEmpty() || path == QLatin1String("/"))
        path = QStringLiteral("/index.html");
    const QString file = QDir::cleanPath(m_folder.absolutePath() + path);
    if (!file.startsWith(m_folder.absolutePath() + QLatin1Char('/'))) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    QByteArray bytes = source.readAll();
    if (path == QLatin1String("/index.html"))
        bytes = AppSchemeHandler::withPolicy(bytes, m_policy);
    auto *buffer = new QBuffer(job);
    buffer->setData(bytes);
    job->reply(QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension).name().toUtf8(), buffer);
}
