// Keeps the main window's size, position, maximised, visible, decorations and
// full-screen state in ".window-state.json" in the application's per-user
// configuration folder: restored when the window is created, saved when it
// closes or the application quits. The page cannot call it.
#pragma once

#include "../core/Plugin.h"

#include <QObject>
#include <QPointer>

class WindowStatePlugin : public QObject, public Plugin {
public:
    QString name() const override { return QStringLiteral("window-state"); }
    void windowCreated(App &app, QMainWindow &window) override;
    bool invoke(const QString &, const CommandCall &) override { return false; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void save();

    QString m_file;
    QString m_label;
    QPointer<QMainWindow> m_window;
};
