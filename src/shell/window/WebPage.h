// The page of the main window. It stays on the app's origin: every navigation
// elsewhere and every new window is refused (external links reach the system
// through the opener's page script instead).
#pragma once

#include <QUrl>
#include <QWebEnginePage>

class WebPage : public QWebEnginePage {
    Q_OBJECT
public:
    WebPage(QWebEngineProfile *profile, QUrl origin, QObject *parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    QUrl m_origin;
};
