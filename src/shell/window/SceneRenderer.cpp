#include "SceneRenderer.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>

#include <algorithm>
#include <array>

bool isSoftwareRasterizer(QByteArrayView glRenderer)
{
    // Mesa's software rasterizers and SwiftShader, in lower case.
    static constexpr std::array<const char *, 4> kSoftware{"llvmpipe", "softpipe", "software rasterizer", "swiftshader"};
    const QByteArray name = glRenderer.toByteArray().toLower();
    return std::any_of(kSoftware.begin(), kSoftware.end(), [&](const char *software) { return name.contains(software); });
}

namespace {

// The name of this machine's OpenGL renderer, asked of the context that the
// application made for the web engine to share (no second context to make);
// empty when there is none or it cannot be made current.
QByteArray openGlRenderer()
{
    QOpenGLContext *context = QOpenGLContext::globalShareContext();
    if (!context)
        return {};
    QOffscreenSurface surface;
    surface.setFormat(context->format());
    surface.create();
    if (!surface.isValid() || !context->makeCurrent(&surface))
        return {};
    const auto *name = reinterpret_cast<const char *>(context->functions()->glGetString(GL_RENDERER));
    const QByteArray renderer(name ? name : "");
    context->doneCurrent();
    return renderer;
}

} // namespace

void chooseSceneRenderer()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return;
    if (isSoftwareRasterizer(openGlRenderer()))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}
