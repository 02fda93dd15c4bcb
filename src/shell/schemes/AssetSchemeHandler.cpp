#include "AssetSchemeHandler.h"

#include "AssetScope.h"
#include "../core/RegularFile.h"

#include <QFile>
#include <QMimeDatabase>
#include <QUrl>
#include <QWebEngineUrlRequestJob>

#include <cstdio>
#include <unistd.h>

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
    // Opened without blocking: this runs on the window's thread, and a pipe at
    // an attachment's path would hold it until some program writes into it.
    struct stat info;
    std::error_code error;
    const int fd = RegularFile::openForReading(QFile::encodeName(path).constData(), 0, info, error);
    auto *file = new QFile(job);
    if (fd < 0 || !file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    job->reply(QMimeDatabase().mimeTypeForFile(path).name().toUtf8(), file);
}
