// The progress line pairsift-cli redraws on standard error while it searches.
#pragma once

#include "reading/searchcontrol.h"

#include <QLocale>
#include <QString>

#include <deque>
#include <utility>

namespace pairsift::cli {

class ProgressLine
{
public:
    ProgressLine(const SearchProgress &progress, QLocale locale);

    // The line at `elapsedMs` since the run started: while the walk runs
    // "12,345 files · 1.2 GB read · 250 MB/s" (the bytes only when files are
    // read, the rate over the last second or so), while grouping "Calculating
    // duplicates... (p%)".
    [[nodiscard]] QString text(qint64 elapsedMs, bool grouping);

private:
    const SearchProgress &m_progress;
    QLocale m_locale;
    std::deque<std::pair<qint64, qint64>> m_samples; // (ms, bytes read)
};

} // namespace pairsift::cli
