// The one window of the program: a web view on the app's origin, with the
// bridge published to it and the shell's page scripts run in its document.
// Closing it (or quitting) first lets the page save what it still holds.
#pragma once

#include <QMainWindow>

#include <functional>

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

    // Closes the window the same way as the user would, then ends the event loop.
    void closeAndQuit();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    enum class Closing { No, WaitingForPage, Done };

    // Asks the page to save and calls `then` once it has (or has not answered in time).
    void waitForPageSaved(std::function<void()> then);

    QWebEngineView *m_view;
    Closing m_closing = Closing::No;
    bool m_quitWhenClosed = false;
};
