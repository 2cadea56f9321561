// Lossless text for Linux file names: see filename.h.
#include "core/filename.h"

#include <algorithm>

namespace pairsift::FileName {

namespace {

// Bytes 0x80 to 0xFF land on U+DC80 to U+DCFF, for example 0xE9 on U+DCE9. These are low
// surrogates, which well-formed UTF-8 never decodes to, so an escaped byte cannot be confused with
// a real character.
constexpr char16_t EscapeBase = 0xDC00;
constexpr char16_t ReplacementCharacter = 0xFFFD;

bool isEscapedByte(char16_t unit)
{
    // fromBytes() only escapes bytes 0x80..0xFF; ASCII is always valid UTF-8.
    return unit >= EscapeBase + 0x80 && unit <= EscapeBase + 0xFF;
}

bool isContinuation(unsigned char byte)
{
    // Continuation bytes have the top two bits 10, so they run from 0x80 to 0xBF.
    return (byte & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence starting at data[i], or 0 when the byte
// there does not start one. Follows the well-formed table of the Unicode
// standard: no overlong forms, no surrogates, nothing above U+10FFFF.
qsizetype validSequenceLength(const unsigned char *data, qsizetype i, qsizetype size,
                              char32_t *codePoint)
{
    // Requires i < size. The code point is written only when a length other than 0 is returned.
    const unsigned char lead = data[i];
    const qsizetype left = size - i;
    // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which have a
    // one-byte form.
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (left < 2 || !isContinuation(data[i + 1]))
            return 0;
        *codePoint = (char32_t(lead & 0x1F) << 6) | (data[i + 1] & 0x3F);
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3)
            return 0;
        const unsigned char second = data[i + 1];
        // After 0xE0, a second byte below 0xA0 would encode a value under U+0800, which fits in
        // two bytes.
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        // After 0xED, a second byte from 0xA0 up would give a surrogate. Accepting ED B3 A9 would
        // yield U+DCE9, the same text as the single bad byte E9, and the two names could no longer
        // be told apart.
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        if (second < low || second > high || !isContinuation(data[i + 2]))
            return 0;
        *codePoint =
            (char32_t(lead & 0x0F) << 12) | (char32_t(second & 0x3F) << 6) | (data[i + 2] & 0x3F);
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4)
            return 0;
        const unsigned char second = data[i + 1];
        // The bounds keep the result within U+10000 (F0 90 80 80) and U+10FFFF (F4 8F BF BF).
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        if (second < low || second > high || !isContinuation(data[i + 2]) ||
            !isContinuation(data[i + 3]))
            return 0;
        *codePoint = (char32_t(lead & 0x07) << 18) | (char32_t(second & 0x3F) << 12) |
                     (char32_t(data[i + 2] & 0x3F) << 6) | (data[i + 3] & 0x3F);
        return 4;
    }
    // Stray continuation bytes and invalid leads end here, but so does ASCII: callers have to deal
    // with bytes below 0x80 first.
    return 0;
}

} // namespace

// The limits 0x80, 0x800 and 0x10000 are where one, two and three bytes stop being enough. U+20AC,
// for instance, takes the three-byte branch and becomes E2 82 AC. The range is not checked.
void appendUtf8(QByteArray &out, char32_t cp)
{
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

QString fromBytes(QByteArrayView bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();

    // Most names are plain ASCII: those need no checking at all.
    qsizetype i = 0;
    while (i < size && data[i] < 0x80)
        ++i;
    // An empty name also leaves here.
    if (i == size)
        return QString::fromLatin1(bytes);

    QString text;
    // Enough for any input: a sequence never yields more UTF-16 units than it has bytes, four
    // bytes making two units and an escaped byte one.
    text.reserve(size);
    text.append(QLatin1StringView(bytes.data(), i));
    while (i < size) {
        const unsigned char byte = data[i];
        if (byte < 0x80) {
            text.append(QChar(byte));
            ++i;
            continue;
        }
        char32_t cp = 0;
        const qsizetype length = validSequenceLength(data, i, size, &cp);
        if (length == 0) {
            // Only the one byte is consumed, so what follows is examined afresh: C3 41 becomes
            // U+DCC3 and then "A", instead of losing the letter.
            text.append(QChar(char16_t(EscapeBase + byte)));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            text.append(QChar(QChar::highSurrogate(cp)));
            text.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            text.append(QChar(char16_t(cp)));
        }
        i += length;
    }
    return text;
}

QByteArray toBytes(QStringView text)
{
    // A text without surrogates holds no escaped byte: its bytes are its
    // UTF-8, which Qt's encoder makes many times faster than the loop below
    // (long folder paths go through here once per folder of a walk).
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); }))
        return text.toUtf8();
    QByteArray out;
    // A starting guess, not a limit; the array grows if the text needs more.
    out.reserve(text.size() * 3 / 2 + 1);
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            // Pairs have to be recognised before escaped bytes. U+1F480 is D83D DC80, and its
            // second half taken alone would look like the escaped byte 0x80.
            out.append(char(unit));
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else if (isEscapedByte(unit)) {
            // Undoes the escape: U+DCE9 gives back the single byte 0xE9, not a UTF-8 sequence.
            out.append(char(unit - EscapeBase));
        } else if (QChar::isSurrogate(unit)) {
            appendUtf8(out, ReplacementCharacter);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

qsizetype characterLength(QByteArrayView bytes, qsizetype at)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    // `at` must lie inside the view, as it is read without a check.
    if (data[at] < 0x80)
        return 1;
    char32_t cp = 0;
    // A result of 0 becomes 1, so a caller stepping through a name by this length always moves
    // forward.
    return std::max<qsizetype>(1, validSequenceLength(data, at, bytes.size(), &cp));
}

bool hasEscapedBytes(QStringView text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        // A genuine pair is skipped whole, since its low half may lie in the range of the escaped
        // bytes.
        if (QChar::isHighSurrogate(unit) && i + 1 < size &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;
            continue;
        }
        if (isEscapedByte(unit))
            return true;
    }
    return false;
}

QString forDisplay(QStringView text)
{
    if (!hasEscapedBytes(text))
        return text.toString();
    QString shown;
    shown.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < size &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            shown.append(text[i]);
            shown.append(text[i + 1]);
            ++i;
        } else if (isEscapedByte(unit)) {
            // One unit replaces one unit. The byte's value is lost, so names that differ only in
            // such bytes look the same here.
            shown.append(QChar(ReplacementCharacter));
        } else {
            shown.append(text[i]);
        }
    }
    return shown;
}

} // namespace pairsift::FileName
