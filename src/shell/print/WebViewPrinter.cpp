#include "WebViewPrinter.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QWebEngineView>

#include <cstdio>

namespace {

constexpr char kPrinting[] = "nilkPrinting";

} // namespace

void printWebView(QWebEngineView *view, const std::function<bool(QPrinter &printer)> &choose,
                  std::function<void(bool success)> finished)
{
    // One print per view at a time, its dialog included.
    if (view->property(kPrinting).toBool())
        return;
    view->setProperty(kPrinting, true);
    // The engine draws into the printer after print() returns, so the printer
    // lives until it reports the end.
    auto *printer = new QPrinter(QPrinter::HighResolution);
    if (!choose(*printer)) {
        delete printer;
        view->setProperty(kPrinting, false);
        return;
    }
    auto *connection = new QMetaObject::Connection;
    *connection = QObject::connect(view, &QWebEngineView::printFinished, view,
                                   [view, printer, connection, finished = std::move(finished)](bool success) {
                                       QObject::disconnect(*connection);
                                       delete connection;
                                       delete printer;
                                       view->setProperty(kPrinting, false);
                                       if (!success)
                                           std::fprintf(stderr, "[print] printing failed\n");
                                       if (finished)
                                           finished(success);
                                   });
    view->print(printer);
}

void printWithDialog(QWebEngineView *view)
{
    QTimer::singleShot(0, view, [view] {
        printWebView(view, [view](QPrinter &printer) {
            QPrintDialog dialog(&printer, view->window());
            return dialog.exec() == QDialog::Accepted;
        });
    });
}
