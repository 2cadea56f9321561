// Work beside the event loop: see besideeventloop.h.
#include "actions/besideeventloop.h"

#include "core/backgroundjob.h"

#include <QEventLoop>

namespace pairsift {

void RunBesideEventLoop(const std::function<void()> &work)
{
    QEventLoop loop;
    BackgroundJob job(work);
    QObject::connect(&job, &BackgroundJob::finished, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace pairsift
