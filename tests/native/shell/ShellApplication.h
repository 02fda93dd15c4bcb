// The one application object of the shell tests' process: the dialogs and the
// window need a widget application, and a test may run alone or after others.
#pragma once

#include <QApplication>

inline void ensureShellApplication()
{
    static int argc = 1;
    static char name[] = "shell_tests";
    static char *argv[] = {name, nullptr};
    if (!qApp)
        new QApplication(argc, argv);
}
