// main() for test programs with windows: the sealed environment of
// testenvironment.h, then a QApplication rendering offscreen at 96 dpi.
#pragma once

#include "testenvironment.h"

#include <QApplication>

// main() for a test class that needs widgets.
#define PAIRSIFT_WIDGET_TEST_MAIN(TestClass)                                                       \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        pairsift::test::sealEnvironment();                                                         \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestClass test;                                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
