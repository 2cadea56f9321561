// A pull reader of JSON, for the results file: it hands over one value at a
// time as the caller asks for it, so a document of a million paths is never
// held whole, and it bounds everything it keeps.
//
// Qt's QJsonDocument builds the whole tree first: a results file of a
// million paths took it 5.3 s and 490 MB more than the file itself
// (measured here), where the reading of the results file may take 3 s and
// half again the memory of the search. Of the JSON libraries Debian ships,
// nlohmann-json refuses the \udcXX escapes that stand for the bytes of a name
// that are not UTF-8, and RapidJSON 1.1 and yajl take them only by a leniency
// newer releases have dropped, after buffering a string of any length.
//
// Strings come out as bytes: UTF-8 as it stands, \uXXXX as the UTF-8 of its
// character (a surrogate pair as one character), and \udc80 to \udcff as the
// one byte 0x80 to 0xff, the inverse of how the program writes a byte of a
// name that is not UTF-8 (FileName::fromBytes). A lone surrogate that stands
// for no byte, raw bytes that are not UTF-8, a string longer than the limit,
// nesting deeper than the limit, bytes after the document and a document cut
// short are each a problem, and every call after the first problem fails.
#pragma once

#include <QByteArray>

#include <atomic>
#include <vector>

namespace pairsift {

struct JsonLimits
{
    // Of a string once decoded, keys included.
    qsizetype maxStringBytes = 256 * 1024;
    // Objects and lists inside one another.
    int maxDepth = 32;
};

class JsonReader
{
public:
    using Limits = JsonLimits;

    enum class Problem
    {
        None,
        // The file could not be read (systemError()).
        Read,
        // It ends inside the document.
        Truncated,
        // What stands there is no JSON.
        Syntax,
        // Bytes that are not UTF-8, or an escape that stands for no byte.
        Encoding,
        // Something other than white space follows the document.
        TrailingData,
        // A string longer than the limit.
        TooLong,
        // Nesting deeper than the limit.
        TooDeep,
        // The stop flag was set.
        Stopped,
    };

    enum class Kind
    {
        Object,
        Array,
        String,
        Number,
        Boolean,
        Null,
    };

    // What a step through an object or a list met.
    enum class Step
    {
        Item,
        End,
        Failed,
    };

    // What a number read as a whole number turned out to be.
    enum class Whole
    {
        Ok,
        // It has a fraction or an exponent.
        NotWhole,
        // It does not fit.
        OutOfRange,
    };

    // Reads from `fd` (left open) from where it stands. `bytesRead`, when
    // given, follows what has been read, for a progress display on another
    // thread; `stop`, when set, ends the reading at the next block.
    JsonReader(int fd, Limits limits = {}, std::atomic<qint64> *bytesRead = nullptr,
               const std::atomic<bool> *stop = nullptr);
    Q_DISABLE_COPY_MOVE(JsonReader)

    // The kind of the value that comes next (white space passed over).
    [[nodiscard]] bool peek(Kind &kind);
    // Enter the object or list that comes next.
    [[nodiscard]] bool beginObject();
    [[nodiscard]] bool beginArray();
    // The next key of the object entered last (the reader then stands at
    // its value), or its end, which is then left.
    [[nodiscard]] Step nextKey(QByteArray &key);
    // Whether another element of the list entered last follows (the reader
    // then stands at it), or its end, which is then left.
    [[nodiscard]] Step nextElement();

    // The value that comes next, when it is of the kind asked for; false
    // otherwise, with a problem only where the bytes are no JSON. The caller
    // asks for a kind peek() has given.
    [[nodiscard]] bool readString(QByteArray &bytes);
    [[nodiscard]] bool readInteger(qint64 &value, Whole &whole);
    [[nodiscard]] bool readUnsigned(quint64 &value, Whole &whole);
    [[nodiscard]] bool readBoolean(bool &value);
    [[nodiscard]] bool readNull();
    // Passes over the value that comes next, whatever it holds.
    [[nodiscard]] bool skipValue();
    // Once the document has been read: only white space follows it.
    [[nodiscard]] bool finish();

    [[nodiscard]] Problem problem() const { return m_problem; }
    // Where the problem was met, in bytes from where reading began.
    [[nodiscard]] qint64 problemOffset() const { return m_problemOffset; }
    // For Problem::Read: the system's error number.
    [[nodiscard]] int systemError() const { return m_systemError; }
    // Where the next value begins (after peek()), in bytes from where reading
    // began.
    [[nodiscard]] qint64 offset() const { return m_base + m_pos; }

private:
    bool fail(Problem problem);
    bool fill(qsizetype wanted);
    // The next byte that is not white space, or -1 at the end (or on a
    // problem).
    int peekByte();
    bool expectByte(char byte);
    // The step to the next member of the object or list entered last, which
    // `closing` ends: past the comma before every member but the first; the
    // end is left. `byte`: the first byte of the member.
    Step nextMember(char closing, int &byte);
    struct Number
    {
        bool whole = false;
        bool negative = false;
        // The magnitude fits 64 bits.
        bool fits = false;
        quint64 magnitude = 0;
    };
    bool readNumber(Number &number);
    bool readLiteral(const char *word);
    bool readHex4(char16_t &unit);
    bool enter();
    void leave();

    int m_fd;
    Limits m_limits;
    std::atomic<qint64> *m_bytesRead;
    const std::atomic<bool> *m_stop;
    std::vector<char> m_buffer;
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
    qint64 m_base = 0;
    bool m_eof = false;
    Problem m_problem = Problem::None;
    qint64 m_problemOffset = 0;
    int m_systemError = 0;
    // One entry per object or list entered: whether its first item is still
    // to come.
    std::vector<bool> m_first;
    QByteArray m_scratch;
};

} // namespace pairsift
