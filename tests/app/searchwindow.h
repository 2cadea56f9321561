// A main window for tests that run real searches: the fake desktop, addresses
// on 127.0.0.1 only, model testers on both result lists for the window's whole
// life, and a search() that waits for the run's end to be shown.
#pragma once

#include "app/mainwindow.h"
#include "fakeplatform.h"
#include "localdeployment.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace pairsift::test {

struct SearchWindow
{
    FakePlatform platform;
    MainWindow form{platform, localDeployment()};
    QAbstractItemModelTester fileTester{&form.session().fileList(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest};
    QAbstractItemModelTester duplicateTester{
        &form.session().duplicateList(), QAbstractItemModelTester::FailureReportingMode::QtTest};

    SearchWindow() { form.initialize(); }

    // Starts a run and waits for its end to be shown.
    [[nodiscard]] bool search()
    {
        QSignalSpy finished(&form, &MainWindow::searchFinished);
        form.startOrStopSearch();
        return !finished.isEmpty() || finished.wait(60000);
    }
};

} // namespace pairsift::test
