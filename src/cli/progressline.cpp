// The progress line: see progressline.h.
#include "cli/progressline.h"

#include "core/datasizetext.h"
#include "search/searchrun.h"

namespace pairsift::cli {

namespace {
// Turns the counters of a running search into one line of text, with a reading rate measured over
// roughly the last RateWindowMs milliseconds from samples kept between calls.
constexpr qint64 RateWindowMs = 1000;
}

ProgressLine::ProgressLine(const SearchProgress &progress, QLocale locale)
    : m_progress(progress)
    , m_locale(std::move(locale))
{
}

QString ProgressLine::text(qint64 elapsedMs, bool grouping)
{
    if (grouping) {
        const qsizetype total = m_progress.rowsToGroup.load(std::memory_order_relaxed);
        return total > 0
                   ? GroupingProgressText(m_progress.rowsGrouped.load(std::memory_order_relaxed),
                                          total, m_locale)
                   : QString::fromLatin1(CalculatingDuplicatesText);
    }
    const qsizetype files = m_progress.filesMet.load(std::memory_order_relaxed);
    const qint64 bytes = m_progress.bytesRead.load(std::memory_order_relaxed);
    QString line = m_locale.toString(files) +
                   (files == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
    // No sample is taken before the first bytes arrive, so time spent only finding files does not
    // lower the rate.
    if (bytes == 0)
        return line;

    m_samples.emplace_back(elapsedMs, bytes);
    // Keeps the newest sample that is at least a window old at the front. With samples at 0, 400,
    // 1200 and 1500 ms, the first is dropped and the rate covers 1100 ms.
    while (m_samples.size() > 2 && elapsedMs - m_samples[1].first >= RateWindowMs)
        m_samples.pop_front();
    const auto &[sinceMs, sinceBytes] = m_samples.front();
    line += QStringLiteral(" \u00b7 ") + DataSizeText(bytes, m_locale) + QStringLiteral(" read");
    if (elapsedMs > sinceMs) {
        const qint64 rate = (bytes - sinceBytes) * 1000 / (elapsedMs - sinceMs);
        line += QStringLiteral(" \u00b7 ") + DataSizeText(rate, m_locale) + QStringLiteral("/s");
    }
    return line;
}

} // namespace pairsift::cli
