// The one application object that the network tests' event loops need.
#pragma once

#include <QCoreApplication>

inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "update_tests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}
