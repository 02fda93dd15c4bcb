#include "WebPage.h"

#include <cstdio>

WebPage::WebPage(QWebEngineProfile *profile, QUrl origin, QObject *parent)
    : QWebEnginePage(profile, parent), m_origin(std::move(origin))
{
}

bool WebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    Q_UNUSED(type);
    if (url.scheme() == m_origin.scheme() && url.host() == m_origin.host() && url.port() == m_origin.port())
        return true;
    // Subframes cannot exist under the policy; data and blob documents stay out too.
    std::fprintf(stderr, "[window] navigation refused (%s): %s\n", isMainFrame ? "main" : "frame",
                 qPrintable(url.toDisplayString()));
    return false;
}

QWebEnginePage *WebPage::createWindow(WebWindowType type)
{
    Q_UNUSED(type);
    return nullptr;
}
