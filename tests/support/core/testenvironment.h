// Test programs run in a sealed environment: HOME and every XDG folder point
// into a temporary folder made for the run, widgets render offscreen, and the
// program's settings store is that of the temporary home.
#pragma once

#include <QTemporaryDir>
#include <QtTest>

namespace pairsift::test {

// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME
// and XDG_RUNTIME_DIR into a fresh temporary folder, and selects the offscreen
// platform unless a display was asked for. Call before the application object
// exists; the folder lives until the program ends.
void sealEnvironment();

// The temporary home made by sealEnvironment().
[[nodiscard]] QString sealedHome();

} // namespace pairsift::test

// main() for a test class that needs only Qt Core.
#define PAIRSIFT_CORE_TEST_MAIN(TestClass)                                                         \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        pairsift::test::sealEnvironment();                                                         \
        QCoreApplication app(argc, argv);                                                          \
        TestClass test;                                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
