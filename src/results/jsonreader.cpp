// A bounded pull reader of JSON: see jsonreader.h.
#include "results/jsonreader.h"

#include "core/filename.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace pairsift {

namespace {

// Parses JSON from a file descriptor through one block-sized buffer, handing out values on
// request. fill() does the reading and shifts unread bytes to the front, so positions in the
// buffer change while offset(), the sum of m_base and m_pos, stays steady. The value readers pass
// white space through peekByte() and then consume their value. nextMember() handles commas and
// closing brackets for both nextKey() and nextElement(), with one m_first flag per open container.
// A caller must read or skip each value before asking for the next member. fail() keeps the first
// problem and its offset.
constexpr qsizetype BlockSize = 1024 * 1024;
// A number longer than this is no number a results file holds.
constexpr qsizetype MaxNumberLength = 400;

bool isSpace(int byte)
{
    return byte == ' ' || byte == '\n' || byte == '\r' || byte == '\t';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The JSON grammar of a number: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(QByteArrayView text, bool *whole)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Passes over a run of digits and tells whether there was at least one, which the grammar
    // demands after a point and in an exponent.
    auto digits = [&] {
        const qsizetype from = i;
        while (i < n && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i > from;
    };
    if (i < n && text[i] == '-')
        ++i;
    // A leading zero stands alone: for "012" the scan stops after the 0, and the final test of i
    // against n refuses the text.
    if (i < n && text[i] == '0')
        ++i;
    else if (!digits())
        return false;
    *whole = true;
    if (i < n && text[i] == '.') {
        ++i;
        if (!digits())
            return false;
        *whole = false;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (!digits())
            return false;
        *whole = false;
    }
    return i == n;
}

} // namespace

JsonReader::JsonReader(int fd, Limits limits, std::atomic<qint64> *bytesRead,
                       const std::atomic<bool> *stop)
    : m_fd(fd)
    , m_limits(limits)
    , m_bytesRead(bytesRead)
    , m_stop(stop)
    , m_buffer(size_t(BlockSize))
{
}

bool JsonReader::fail(Problem problem)
{
    // Only the first problem is recorded, so callers may report a general one such as Truncated
    // without hiding a read error or a stop found deeper down.
    if (m_problem == Problem::None) {
        m_problem = problem;
        m_problemOffset = m_base + m_pos;
    }
    return false;
}

// Makes at least `wanted` bytes available at m_pos, or returns false. Running out of input is not
// recorded as a problem here, since only the caller knows whether the document may end at this
// point. `wanted` must not exceed BlockSize.
bool JsonReader::fill(qsizetype wanted)
{
    if (m_end - m_pos >= wanted)
        return true;
    if (m_problem != Problem::None)
        return false;
    // Moving the unread bytes down makes room behind them. m_base grows by what m_pos loses, so
    // offset() is unchanged, but an index or pointer into the buffer taken before this no longer
    // marks the same byte.
    if (m_pos > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_pos, size_t(m_end - m_pos));
        m_base += m_pos;
        m_end -= m_pos;
        m_pos = 0;
    }
    while (m_end < wanted && !m_eof) {
        if (m_stop && m_stop->load(std::memory_order_relaxed))
            return fail(Problem::Stopped);
        // The count asked for is above zero, because m_end is below `wanted` and `wanted` fits the
        // buffer; a read of zero bytes would look like the end of the file.
        const ssize_t got = ::read(m_fd, m_buffer.data() + m_end, m_buffer.size() - size_t(m_end));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            m_systemError = errno;
            return fail(Problem::Read);
        }
        if (got == 0)
            m_eof = true;
        m_end += got;
        if (m_bytesRead)
            m_bytesRead->store(m_base + m_end, std::memory_order_relaxed);
    }
    return m_end - m_pos >= wanted;
}

int JsonReader::peekByte()
{
    for (;;) {
        if (m_pos == m_end && !fill(1))
            return -1;
        // The cast keeps bytes from 0x80 up positive, so that none is mistaken for the -1 that
        // means no byte.
        const int byte = static_cast<unsigned char>(m_buffer[size_t(m_pos)]);
        if (!isSpace(byte))
            return byte;
        ++m_pos;
    }
}

bool JsonReader::expectByte(char byte)
{
    const int next = peekByte();
    // peekByte() gives -1 both at the end of input and on a problem; m_problem tells them apart.
    if (next < 0)
        return m_problem == Problem::None ? fail(Problem::Truncated) : false;
    if (next != static_cast<unsigned char>(byte))
        return fail(Problem::Syntax);
    ++m_pos;
    return true;
}

// Judges by the first byte alone and consumes nothing but white space. Whether a 't' really begins
// "true" is found out by the method that reads the value.
bool JsonReader::peek(Kind &kind)
{
    const int byte = peekByte();
    switch (byte) {
    case -1:
        return m_problem == Problem::None ? fail(Problem::Truncated) : false;
    case '{':
        kind = Kind::Object;
        return true;
    case '[':
        kind = Kind::Array;
        return true;
    case '"':
        kind = Kind::String;
        return true;
    case 't':
    case 'f':
        kind = Kind::Boolean;
        return true;
    case 'n':
        kind = Kind::Null;
        return true;
    default:
        if (byte == '-' || (byte >= '0' && byte <= '9')) {
            kind = Kind::Number;
            return true;
        }
        return fail(Problem::Syntax);
    }
}

bool JsonReader::enter()
{
    // m_first has one entry per open container, so its size is the current depth. With maxDepth
    // 32, the 33rd nested container is refused.
    if (int(m_first.size()) >= m_limits.maxDepth)
        return fail(Problem::TooDeep);
    m_first.push_back(true);
    return true;
}

void JsonReader::leave()
{
    m_first.pop_back();
}

bool JsonReader::beginObject()
{
    return expectByte('{') && enter();
}

bool JsonReader::beginArray()
{
    return expectByte('[') && enter();
}

// For "[1,2]" the first call finds m_first.back() true and stops at 1 without wanting a comma. The
// second passes the comma and stops at 2, and the third consumes the bracket and returns End. The
// first byte of an item is left unread for the caller.
JsonReader::Step JsonReader::nextMember(char closing, int &byte)
{
    // Asking for a member with no container open is answered as a syntax problem, which also keeps
    // back() from being called on an empty vector.
    if (m_first.empty()) {
        fail(Problem::Syntax);
        return Step::Failed;
    }
    byte = peekByte();
    if (byte < 0) {
        fail(Problem::Truncated);
        return Step::Failed;
    }
    if (byte == closing) {
        ++m_pos;
        leave();
        return Step::End;
    }
    if (!m_first.back()) {
        if (byte != ',') {
            fail(Problem::Syntax);
            return Step::Failed;
        }
        // After a comma a member must follow: "[1,]" and "{"a": 1,}" are no
        // JSON.
        ++m_pos;
        byte = peekByte();
        if (byte < 0) {
            fail(Problem::Truncated);
            return Step::Failed;
        }
        if (byte == closing) {
            fail(Problem::Syntax);
            return Step::Failed;
        }
    }
    m_first.back() = false;
    return Step::Item;
}

JsonReader::Step JsonReader::nextKey(QByteArray &key)
{
    int byte = 0;
    const Step step = nextMember('}', byte);
    if (step != Step::Item)
        return step;
    if (byte != '"') {
        fail(Problem::Syntax);
        return Step::Failed;
    }
    // The colon is consumed together with the key, so the reader stands before the value, with any
    // white space still to pass.
    if (!readString(key) || !expectByte(':'))
        return Step::Failed;
    return Step::Item;
}

JsonReader::Step JsonReader::nextElement()
{
    int byte = 0;
    return nextMember(']', byte);
}

bool JsonReader::readHex4(char16_t &unit)
{
    // All four digits are brought into the buffer first, so the loop can index it without checking
    // for the end of a block.
    if (!fill(4))
        return fail(m_problem == Problem::None ? Problem::Truncated : m_problem);
    unit = 0;
    for (int k = 0; k < 4; ++k) {
        const int value = hexValue(m_buffer[size_t(m_pos)]);
        if (value < 0)
            return fail(Problem::Syntax);
        // Each digit shifts the earlier ones up by four bits: "00e9" goes through 0, 0, 0xE and
        // ends as 0xE9.
        unit = char16_t((unit << 4) | value);
        ++m_pos;
    }
    return true;
}

bool JsonReader::readString(QByteArray &bytes)
{
    // Emptied, keeping its room for the next string.
    bytes.resize(0);
    if (!expectByte('"'))
        return false;
    for (;;) {
        if (m_pos == m_end && !fill(1))
            return m_problem == Problem::None ? fail(Problem::Truncated) : false;
        // The plain run: printable ASCII but the quote and the backslash.
        const char *data = m_buffer.data();
        // Plain bytes are copied a run at a time. A run also ends at the edge of the buffered
        // data, in which case the next pass refills and carries on with the same string.
        qsizetype run = m_pos;
        while (run < m_end) {
            const auto c = static_cast<unsigned char>(data[run]);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
                break;
            ++run;
        }
        if (run > m_pos) {
            // Checked before the append, so `bytes` does not grow past the limit even for a
            // moment.
            if (bytes.size() + (run - m_pos) > m_limits.maxStringBytes)
                return fail(Problem::TooLong);
            bytes.append(data + m_pos, run - m_pos);
            m_pos = run;
            continue;
        }
        const auto c = static_cast<unsigned char>(data[m_pos]);
        if (c == '"') {
            ++m_pos;
            return true;
        }
        if (c < 0x20)
            return fail(Problem::Syntax);
        if (c >= 0x80) {
            // A whole UTF-8 sequence, or bytes that are not UTF-8.
            fill(4);
            // Getting fewer than four bytes is fine near the end of the file, where a two-byte
            // character may be followed by little else. Only a recorded problem, a failed read or
            // a stop, ends the string here.
            if (m_problem != Problem::None)
                return false;
            const QByteArrayView available(m_buffer.data() + m_pos, m_end - m_pos);
            const qsizetype length = FileName::characterLength(available, 0);
            if (length < 2)
                return fail(m_eof && available.size() < 4 ? Problem::Truncated : Problem::Encoding);
            if (bytes.size() + length > m_limits.maxStringBytes)
                return fail(Problem::TooLong);
            bytes.append(available.data(), length);
            m_pos += length;
            continue;
        }
        // A backslash.
        ++m_pos;
        if (m_pos == m_end && !fill(1))
            return m_problem == Problem::None ? fail(Problem::Truncated) : false;
        const char escape = m_buffer[size_t(m_pos)];
        ++m_pos;
        char simple = 0;
        switch (escape) {
        case '"':
        case '\\':
        case '/':
            simple = escape;
            break;
        case 'b':
            simple = '\b';
            break;
        case 'f':
            simple = '\f';
            break;
        case 'n':
            simple = '\n';
            break;
        case 'r':
            simple = '\r';
            break;
        case 't':
            simple = '\t';
            break;
        case 'u':
            break;
        default:
            // Steps back so that the problem's offset is that of the unknown escape letter.
            --m_pos;
            return fail(Problem::Syntax);
        }
        const qsizetype before = bytes.size();
        if (simple != 0) {
            bytes.append(simple);
        } else {
            const qsizetype escapeAt = m_pos - 2;
            char16_t unit = 0;
            if (!readHex4(unit))
                return false;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // A pair: one character above U+FFFF.
                char16_t low = 0;
                if (!fill(2))
                    return m_problem == Problem::None ? fail(Problem::Truncated) : false;
                if (m_buffer[size_t(m_pos)] != '\\' || m_buffer[size_t(m_pos) + 1] != 'u') {
                    m_pos = escapeAt;
                    return fail(Problem::Encoding);
                }
                m_pos += 2;
                if (!readHex4(low))
                    return false;
                if (low < 0xDC00 || low > 0xDFFF) {
                    m_pos = escapeAt;
                    return fail(Problem::Encoding);
                }
                FileName::appendUtf8(bytes,
                                     0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00));
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // A byte of a name that is not UTF-8; anything else in this
                // range stands for no byte.
                if (unit < 0xDC80 || unit > 0xDCFF) {
                    m_pos = escapeAt;
                    return fail(Problem::Encoding);
                }
                // 0xDCFF becomes the byte 0xFF. The range check above leaves only 0x80 to 0xFF, so
                // an ASCII character cannot arrive by this form.
                bytes.append(char(unit - 0xDC00));
            } else {
                FileName::appendUtf8(bytes, unit);
            }
        }
        // An escape's decoded length is known only after the append, so the limit is tested
        // afterwards and the excess is taken off again.
        if (bytes.size() > m_limits.maxStringBytes) {
            bytes.truncate(before);
            return fail(Problem::TooLong);
        }
    }
}

bool JsonReader::readNumber(Number &number)
{
    number = {};
    if (peekByte() < 0)
        return m_problem == Problem::None ? fail(Problem::Truncated) : false;
    // Kept as an offset into the input rather than a buffer index, because fill() may shift the
    // buffer while the number is being collected.
    const qint64 start = offset();
    char text[MaxNumberLength];
    qsizetype length = 0;
    for (;;) {
        // The end of input ends the number without a problem, as a document may consist of a
        // number alone.
        if (m_pos == m_end && !fill(1)) {
            if (m_problem != Problem::None)
                return false;
            break;
        }
        const char c = m_buffer[size_t(m_pos)];
        // Gathers whatever characters a number could contain, in any order, and leaves the grammar
        // to isJsonNumber(): "1-2" is taken whole and then refused.
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'))
            break;
        if (length == MaxNumberLength)
            return fail(Problem::TooLong);
        text[length++] = c;
        ++m_pos;
    }
    const QByteArrayView view(text, length);
    if (!isJsonNumber(view, &number.whole)) {
        fail(Problem::Syntax);
        // Where the number began.
        m_problemOffset = start;
        return false;
    }
    // The value of a fraction or exponent is not worked out; `fits` stays false, so callers must
    // look at `whole` first.
    if (!number.whole)
        return true;
    // The magnitude, as far as it fits.
    number.negative = text[0] == '-';
    number.fits = true;
    for (qsizetype k = number.negative ? 1 : 0; k < length; ++k) {
        const auto digit = quint64(text[k] - '0');
        // Tests for overflow before multiplying. With magnitude 1844674407370955161, a digit 5
        // still fits and gives the largest quint64, while a 6 lowers the bound to
        // 1844674407370955160 and stops the loop.
        if (number.magnitude > (std::numeric_limits<quint64>::max() - digit) / 10) {
            number.fits = false;
            break;
        }
        number.magnitude = number.magnitude * 10 + digit;
    }
    return true;
}

// Returning true means only that a well-formed number was consumed. `value` is set just when
// `whole` is Ok; otherwise it keeps what it held, and the reader can go on to the next value.
bool JsonReader::readInteger(qint64 &value, Whole &whole)
{
    Number number;
    if (!readNumber(number))
        return false;
    if (!number.whole) {
        whole = Whole::NotWhole;
        return true;
    }
    // The negative side reaches one further: 9223372036854775808 is accepted after a minus sign
    // and refused without one.
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (number.negative ? 1 : 0);
    if (!number.fits || number.magnitude > limit) {
        whole = Whole::OutOfRange;
        return true;
    }
    // Subtracting in unsigned arithmetic wraps around instead of overflowing, which lets the
    // smallest qint64 through, whose magnitude has no positive qint64.
    value = number.negative ? qint64(0 - number.magnitude) : qint64(number.magnitude);
    whole = Whole::Ok;
    return true;
}

bool JsonReader::readUnsigned(quint64 &value, Whole &whole)
{
    Number number;
    if (!readNumber(number))
        return false;
    if (!number.whole) {
        whole = Whole::NotWhole;
        return true;
    }
    // "-0" is accepted as 0; any other negative number is out of range.
    if (!number.fits || (number.negative && number.magnitude != 0)) {
        whole = Whole::OutOfRange;
        return true;
    }
    value = number.magnitude;
    whole = Whole::Ok;
    return true;
}

bool JsonReader::readLiteral(const char *word)
{
    const auto length = qsizetype(std::strlen(word));
    if (peekByte() < 0)
        return m_problem == Problem::None ? fail(Problem::Truncated) : false;
    if (!fill(length)) {
        if (m_problem != Problem::None)
            return false;
        // Fewer bytes are left than the word has: cut short if they begin it.
        const bool begins = std::memcmp(m_buffer.data() + m_pos, word, size_t(m_end - m_pos)) == 0;
        // At the end of input, "tru" is a document cut short, while "trx" could never have become
        // "true".
        return fail(begins ? Problem::Truncated : Problem::Syntax);
    }
    if (std::memcmp(m_buffer.data() + m_pos, word, size_t(length)) != 0)
        return fail(Problem::Syntax);
    // What follows the word is not examined here: the x of "nullx" is met by the next step, as a
    // missing comma or as trailing data.
    m_pos += length;
    return true;
}

bool JsonReader::readBoolean(bool &value)
{
    const int byte = peekByte();
    if (byte == 't') {
        value = true;
        return readLiteral("true");
    }
    if (byte == 'f') {
        value = false;
        return readLiteral("false");
    }
    return fail(byte < 0 ? Problem::Truncated : Problem::Syntax);
}

bool JsonReader::readNull()
{
    return readLiteral("null");
}

// Recurses into containers, with the depth bounded by enter(). Skipped values are parsed in full,
// so the limits on strings and nesting and the encoding rules hold for them too.
bool JsonReader::skipValue()
{
    Kind kind;
    if (!peek(kind))
        return false;
    switch (kind) {
    case Kind::Object: {
        if (!beginObject())
            return false;
        QByteArray key;
        for (;;) {
            const Step step = nextKey(key);
            if (step == Step::End)
                return true;
            if (step == Step::Failed || !skipValue())
                return false;
        }
    }
    case Kind::Array: {
        if (!beginArray())
            return false;
        for (;;) {
            const Step step = nextElement();
            if (step == Step::End)
                return true;
            if (step == Step::Failed || !skipValue())
                return false;
        }
    }
    case Kind::String:
        return readString(m_scratch);
    case Kind::Number: {
        Number number;
        return readNumber(number);
    }
    case Kind::Boolean: {
        bool value = false;
        return readBoolean(value);
    }
    case Kind::Null:
        return readNull();
    }
    return false;
}

bool JsonReader::finish()
{
    if (m_problem != Problem::None)
        return false;
    if (peekByte() >= 0)
        return fail(Problem::TrailingData);
    // No byte was found, either because the input ended, which is success, or because reading
    // failed or was stopped, which is not.
    return m_problem == Problem::None;
}

} // namespace pairsift
