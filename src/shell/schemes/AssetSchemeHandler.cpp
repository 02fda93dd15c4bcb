#include "AssetSchemeHandler.h"

#include "AssetScope.h"
#include "SvgWithoutDtd.h"
#include "../core/RegularFile.h"

#include <QBuffer>
#include <QFile>
#include <QMimeDatabase>
#include <QUrl>
#include <QWebEngineUrlRequestJob>

#include <cstdio>
#include <unistd.h>

namespace {

// The attachment store's own limit: an SVG is read whole to be looked through.
constexpr qint64 kMaxXmlBytes = 50 * 1024 * 1024;

// An XML document (an SVG above all) served without its document type
// declaration, or nothing when it cannot be (SvgWithoutDtd.h).
std::optional<QByteArray> withoutDtd(QFile &file)
{
    const QByteArray bytes = file.read(kMaxXmlBytes + 1);
    if (bytes.size() > kMaxXmlBytes)
        return std::nullopt;
    return svgWithoutDtd(bytes);
}

} // namespace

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
    // Typed from the file opened, so that what is looked through is what is served.
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(path, file);
    if (type.name() == QLatin1String("image/svg+xml") || type.inherits(QStringLiteral("application/xml"))) {
        const auto served = withoutDtd(*file);
        if (!served) {
            std::fprintf(stderr, "[asset] an XML file that may declare entities is not served: %s\n", qPrintable(path));
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        auto *buffer = new QBuffer(job);
        buffer->setData(*served);
        buffer->open(QIODevice::ReadOnly);
        job->reply(type.name().toUtf8(), buffer);
        return;
    }
    job->reply(type.name().toUtf8(), file);
}
