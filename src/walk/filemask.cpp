// File masks: see filemask.h.
#include "walk/filemask.h"

namespace pairsift {

namespace {

// Code points of a text, case-folded. An unpaired surrogate (which is how a
// byte that is not valid UTF-8 appears in a name) is one character of its own.
std::vector<char32_t> foldedCodePoints(QStringView text)
{
    std::vector<char32_t> points;
    points.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t cp = text[i].unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < size && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(char16_t(cp), text[i + 1].unicode());
            ++i;
        }
        points.push_back(QChar::toCaseFolded(cp));
    }
    return points;
}

// Wildcard match with one remembered star: linear for each star position, which
// is plenty for masks a person types.
bool wildcardMatch(const char32_t *pattern, std::size_t patternSize,
                   const std::vector<char32_t> &name)
{
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starAt = std::size_t(-1);
    std::size_t resumeAt = 0;
    while (n < name.size()) {
        if (p < patternSize && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < patternSize && pattern[p] == U'*') {
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::size_t(-1)) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < patternSize && pattern[p] == U'*')
        ++p;
    return p == patternSize;
}

} // namespace

FileMask::FileMask(const QString &mask)
    : m_pattern(foldedCodePoints(mask))
{
    const std::size_t size = m_pattern.size();
    m_endsWithDotStar = size >= 2 && m_pattern[size - 2] == U'.' && m_pattern[size - 1] == U'*';
    const bool onlyStars = size > 0 && std::all_of(m_pattern.begin(), m_pattern.end(),
                                                   [](char32_t c) { return c == U'*'; });
    m_everything = onlyStars || mask == QLatin1String("*.*");
}

bool FileMask::matches(QStringView name) const
{
    if (m_everything)
        return true;
    const std::vector<char32_t> folded = foldedCodePoints(name);
    if (wildcardMatch(m_pattern.data(), m_pattern.size(), folded))
        return true;
    if (m_endsWithDotStar && std::find(folded.begin(), folded.end(), U'.') == folded.end())
        return wildcardMatch(m_pattern.data(), m_pattern.size() - 2, folded);
    return false;
}

} // namespace pairsift
