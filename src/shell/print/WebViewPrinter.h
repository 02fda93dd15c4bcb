// Prints what a web view shows through the platform's print dialog. The web
// engine does not print by itself: both the page's window.print() and the
// print command end here.
#pragma once

#include <QObject>

#include <functional>

class QPrinter;
class QWebEngineView;

// Shows the print dialog for `view` once control returns to the event loop,
// and prints when the user accepts it. Returns at once. While the dialog is
// open or a print of the view is still running, further requests are dropped.
void printWithDialog(QWebEngineView *view);

// The same with the dialog replaced: `choose` sets up the printer and answers
// whether to print. Runs at once.
void printWebView(QWebEngineView *view, const std::function<bool(QPrinter &printer)> &choose,
                  std::function<void(bool success)> finished = {});
