// The one window of the program: a web view on the app's origin, with the
// bridge published to it and the shell's page scripts run in its document.
#pragma once

#include <QMainWindow>

class App;
class QWebEngineView;
class QWebEnginePage;
struct WindowConfig;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `origin` is the app's document origin; the bridge and then `pageScripts`
    // run, in order, in the app's document before its own scripts.
    MainWindow(App &app, const WindowConfig &config, const QUrl &origin, const QStringList &pageScripts);

    QWebEnginePage *page() const;
    void load(const QUrl &url);

private:
    QWebEngineView *m_view;
};
