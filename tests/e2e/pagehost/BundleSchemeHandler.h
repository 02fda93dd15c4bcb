// Serves the files of one folder under the app scheme, the way the program
// serves its embedded page: the document carries the release policy.
#pragma once

#include <QDir>
#include <QWebEngineUrlSchemeHandler>

class BundleSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    BundleSchemeHandler(const QString &folder, QString policy, QObject *parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    QDir m_folder;
    QString m_policy;
};
