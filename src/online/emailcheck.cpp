// The e-mail address check: see emailcheck.h.
#include "online/emailcheck.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

namespace pairsift {

namespace {

constexpr char EmailPattern[] = "^[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\\.[a-zA-Z0-9-.]*[a-zA-Z0-9]+$";

struct CodeDeleter
{
    void operator()(pcre2_code *code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter
{
    void operator()(pcre2_match_data *data) const { pcre2_match_data_free(data); }
};

// Compiled once; a compiled pattern may be shared by threads for matching.
const pcre2_code *emailPattern()
{
    static const std::unique_ptr<pcre2_code, CodeDeleter> code = [] {
        int error = 0;
        PCRE2_SIZE offset = 0;
        return std::unique_ptr<pcre2_code, CodeDeleter>(
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(EmailPattern), PCRE2_ZERO_TERMINATED,
                          PCRE2_UTF, &error, &offset, nullptr));
    }();
    return code.get();
}

} // namespace

bool IsValidEmail(const QString &text)
{
    const pcre2_code *code = emailPattern();
    if (!code)
        return false;
    const QByteArray subject = text.toUtf8();
    const std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create_from_pattern(code, nullptr));
    if (!data)
        return false;
    // A text that is not valid UTF-8 (a lone surrogate) is an error, so no match.
    return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.constData()), subject.size(), 0,
                       0, data.get(), nullptr) >= 0;
}

} // namespace pairsift
