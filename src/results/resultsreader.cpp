// Reading a results file: see resultsreader.h.
#include "results/resultsreader.h"

#include "core/filename.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <limits>
#include <tuple>

#include <cstring>

namespace pairsift {

namespace {

// The longest name a Linux file system gives a file.
constexpr qsizetype MaxNameLength = 255;

// One component of a path, as SplitFilePath and parseTableRow need it: "a.txt" and "..." pass,
// while "", ".", ".." and "a/b" do not. The length is counted in bytes, not characters, and its
// bound of 255 is what lets parseGroup keep a name's length in 16 bits.
bool isFileName(QByteArrayView name)
{
    return !name.isEmpty() && name.size() <= MaxNameLength && name != "." && name != ".." &&
           !name.contains('/') && !name.contains('\0');
}

// Much looser than isFileName: a relative path, ".." inside it or a slash at its end all pass, and
// the text is kept as written. A zero byte is refused because a path handed to the system as a C
// string would end there and name another folder.
bool isFolderText(QByteArrayView text)
{
    return !text.isEmpty() && !text.contains('\0');
}

// Takes exactly 40 hexadecimal digits, upper or lower case mixed freely, two to a byte with the
// high half first: "aF" gives 10, then 10 * 16 + 15 = 175. When it returns false, `digest` may
// already hold the first bytes, so callers use it only after true.
bool parseSha1(QByteArrayView hex, Sha1Digest &digest)
{
    if (hex.size() != 40)
        return false;
    for (int k = 0; k < 20; ++k) {
        int value = 0;
        for (int half = 0; half < 2; ++half) {
            const char c = hex[2 * k + half];
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            if (digit < 0)
                return false;
            value = value * 16 + digit;
        }
        digest[size_t(k)] = quint8(value);
    }
    return true;
}

using Detail = ResultsProblem::Detail;
using Kind = JsonReader::Kind;
using Step = JsonReader::Step;

// Reads one document in a single pass: each parse function takes one value from the JsonReader and
// stores what it holds in the ResultsDocument. A return of false means m_problem is set, and the
// callers then unwind without reading on. Members of an object may come in any order, so nothing
// that relates two sections is checked while reading; what is needed for that is noted in fields
// and judged by checkAfterwards at the end. The positions used in messages come from m_places,
// kept by Enter guards.
class DocumentParser
{
public:
    DocumentParser(JsonReader &json, ResultsDocument &document, const ResultsLimits &limits)
        : m_json(json)
        , m_doc(document)
        , m_limits(limits)
    {
    }

    ResultsProblem parse();

private:
    // One step of the place in the document: a key of an object, or an
    // index of a list.
    struct Place
    {
        // Set for a member of an object and null for an element of a list; where() tells the two
        // apart by it.
        const char *key = nullptr;
        qsizetype index = -1;
    };
    // Holds one step in m_places for as long as it lives, so that every early return takes the
    // step off again. Guards must end in the reverse order of their making, which block scope
    // gives.
    struct Enter
    {
        // Only the pointer is kept, so the key's text must outlive the guard.
        Enter(DocumentParser &parser, const char *key)
            : m_parser(parser)
        {
            m_parser.m_places.push_back({key, -1});
        }
        Enter(DocumentParser &parser, qsizetype index)
            : m_parser(parser)
        {
            m_parser.m_places.push_back({nullptr, index});
        }
        ~Enter() { m_parser.m_places.pop_back(); }
        // A copy would take a second step off m_places when it ended.
        Q_DISABLE_COPY_MOVE(Enter)

    private:
        DocumentParser &m_parser;
    };

    QString where() const;
    bool fromJson();
    bool invalid(Detail detail, qint64 offset);
    bool missing(const char *key);
    bool failNotResults();

    // Values of one kind, at the place entered last. A value of another kind
    // is a problem of the document.
    bool expect(Kind wanted, Detail otherwise, qint64 &offset);
    bool readText(QByteArray &bytes, qint64 *offset = nullptr);
    bool readWhole(qint64 &value, qint64 lowest, qint64 *offset = nullptr);
    bool readUnsigned(quint64 &value, qint64 *offset = nullptr);
    bool readFlag(bool &value);
    // A value that may be null instead: false in `present` then.
    bool isNull(bool &null);
    bool beginObject();
    bool beginList();
    // The elements of the list just begun, each parsed at its place by
    // `parseOne(index)`; more than `most` of them is a problem of the
    // document.
    template<class ParseOne> bool eachElement(qsizetype most, ParseOne parseOne);
    // The members of the object just begun, each of a name in `known` parsed
    // at its place by `parseOne(which)`, `which` its name's place in `known`;
    // a member of another name (one of a later version of the format, or a
    // person's own) is passed over. `seen` gathers the known names met.
    template<class ParseOne>
    bool eachMember(const std::initializer_list<const char *> &known, quint32 &seen,
                    ParseOne parseOne);
    // The next key of an object, and whether it was met before (a known key
    // is given by its place in `known`).
    Step nextKey(QByteArray &key, const std::initializer_list<const char *> &known, int &which,
                 quint32 &seen);

    bool parseFolderList();
    bool parseFilters();
    bool parseGroups();
    bool parseGroup(qsizetype index);
    bool parseFiles();
    bool parseTableFolders();
    bool parseTableRows();
    bool parseTableRow();
    bool parseColumns();
    bool checkAfterwards();

    quint32 folderText(QByteArrayView text, qint64 offset);
    quint32 folderTextOf(const QByteArray &text, qint64 offset);

    // The reader, the document and the limits are held by reference and must outlive the parser.
    JsonReader &m_json;
    ResultsDocument &m_doc;
    const ResultsLimits &m_limits;
    ResultsProblem m_problem;
    std::vector<Place> m_places;
    // Bytes of the distinct folder texts stored so far, held against maxFolderTextBytes. A folder
    // met again adds nothing.
    qsizetype m_folderTextBytes = 0;
    bool m_sawFormat = false;
    // Set once "columns" was read and matched. Since rows may come before it, its absence can be
    // judged only at the end.
    bool m_columnsChecked = false;
    // The largest index of a folder-list row a table folder names, and of a
    // table folder a row names, with where they stood: checked once both
    // lists are read, whichever came first.
    qint64 m_largestWalk = -1;
    QString m_largestWalkWhere;
    qint64 m_largestWalkOffset = 0;
    qint64 m_largestFolder = -1;
    QString m_largestFolderWhere;
    qint64 m_largestFolderOffset = 0;
    // Each group's number, with where it stood: two groups of one number
    // are found once all are read.
    struct GroupNumber
    {
        qint64 number = 0;
        qsizetype group = 0;
        qint64 offset = 0;
    };
    std::vector<GroupNumber> m_groupNumbers;
    // Reused for every row.
    QByteArray m_name;
    QByteArray m_text;
    // Marks a slot of m_recentFolders not yet used; it must be tested for before a slot is used as
    // an index of folderTexts.
    static constexpr quint32 NoText = 0xFFFFFFFF;
    std::array<quint32, 8> m_recentFolders{NoText, NoText, NoText, NoText,
                                           NoText, NoText, NoText, NoText};
    // The slot to be overwritten next. It goes round the eight slots, so the oldest entry gives
    // way first.
    size_t m_nextRecent = 0;
};

// Writes the current place as a path, such as "groups[2].paths[0]" or "files.rows[4][1]": a dot
// goes before a key unless it is the first step, and never before an index. It has to be called
// while the Enter guards of that place still live.
QString DocumentParser::where() const
{
    QString text;
    for (const Place &place : m_places) {
        if (place.key) {
            if (!text.isEmpty())
                text += QLatin1Char('.');
            text += QString::fromUtf8(place.key);
        } else {
            text += QStringLiteral("[%1]").arg(place.index);
        }
    }
    return text;
}

// Turns a failure of the reader into m_problem and returns false, so that callers can write
// `read() || fromJson()` and reach it only on failure. A problem already noted is kept. It returns
// true only when neither the parser nor the reader has one.
bool DocumentParser::fromJson()
{
    if (!m_problem.ok())
        return false;
    using Problem = JsonReader::Problem;
    m_problem.offset = m_json.problemOffset();
    switch (m_json.problem()) {
    case Problem::None:
        return true;
    case Problem::Read:
        m_problem.kind = ResultsProblem::Kind::Read;
        m_problem.systemError = m_json.systemError();
        break;
    case Problem::Truncated:
        m_problem.kind = ResultsProblem::Kind::Truncated;
        break;
    case Problem::Syntax:
        m_problem.kind = ResultsProblem::Kind::Syntax;
        break;
    case Problem::Encoding:
        m_problem.kind = ResultsProblem::Kind::Encoding;
        break;
    case Problem::TrailingData:
        m_problem.kind = ResultsProblem::Kind::TrailingData;
        break;
    // The two limits of the reader are reported as problems of the document, with the place,
    // unlike the cases above, for which the offset is enough.
    case Problem::TooLong:
        m_problem.kind = ResultsProblem::Kind::Invalid;
        m_problem.detail = Detail::TooLong;
        m_problem.where = where();
        break;
    case Problem::TooDeep:
        m_problem.kind = ResultsProblem::Kind::Invalid;
        m_problem.detail = Detail::TooDeep;
        m_problem.where = where();
        break;
    case Problem::Stopped:
        m_problem.kind = ResultsProblem::Kind::Stopped;
        break;
    }
    return false;
}

// Notes a problem unless one is noted already, so the first one found is the one reported. The
// place is written out now because the guards that know it end as the callers return. The constant
// false lets a check end with `return invalid(...)`.
bool DocumentParser::invalid(Detail detail, qint64 offset)
{
    if (m_problem.ok()) {
        m_problem.kind = ResultsProblem::Kind::Invalid;
        m_problem.detail = detail;
        m_problem.where = where();
        m_problem.offset = offset;
    }
    return false;
}

// The place is that of the object that lacks the member; the member's name goes into `key`. As
// members come in any order, the lack is known only after the whole object was read, so the offset
// is where the reader stands then, not where the object began.
bool DocumentParser::missing(const char *key)
{
    if (m_problem.ok()) {
        m_problem.kind = ResultsProblem::Kind::Invalid;
        m_problem.detail = Detail::KeyMissing;
        m_problem.key = QLatin1String(key);
        m_problem.where = where();
        m_problem.offset = m_json.offset();
    }
    return false;
}

bool DocumentParser::failNotResults()
{
    if (m_problem.ok()) {
        m_problem.kind = ResultsProblem::Kind::NotResults;
        m_problem.offset = m_json.offset();
    }
    return false;
}

// Looks at the next value without taking it, so the caller still has to read it. `offset` is noted
// before the value is consumed, which lets a later complaint about its content point to the value
// and not past it.
bool DocumentParser::expect(Kind wanted, Detail otherwise, qint64 &offset)
{
    Kind kind;
    if (!m_json.peek(kind))
        return fromJson();
    offset = m_json.offset();
    if (kind != wanted)
        return invalid(otherwise, offset);
    return true;
}

bool DocumentParser::readText(QByteArray &bytes, qint64 *offset)
{
    qint64 at = 0;
    if (!expect(Kind::String, Detail::TextExpected, at))
        return false;
    if (offset)
        *offset = at;
    return m_json.readString(bytes) || fromJson();
}

// `lowest` is itself allowed: with -1, a value of -1 passes and -2 is out of range. A fraction
// gets a different detail from a number that is whole but too large or too small. `value` may have
// been written even when the result is false.
bool DocumentParser::readWhole(qint64 &value, qint64 lowest, qint64 *offset)
{
    qint64 at = 0;
    if (!expect(Kind::Number, Detail::WholeNumberExpected, at))
        return false;
    if (offset)
        *offset = at;
    JsonReader::Whole whole;
    if (!m_json.readInteger(value, whole))
        return fromJson();
    if (whole == JsonReader::Whole::NotWhole)
        return invalid(Detail::WholeNumberExpected, at);
    // The range result of the reader is tested first, so `value` is compared only when it holds
    // the number read.
    if (whole == JsonReader::Whole::OutOfRange || value < lowest)
        return invalid(Detail::OutOfRange, at);
    return true;
}

// For inode numbers and folder indexes, over the full unsigned 64-bit range; inode numbers may lie
// above what readWhole can hold.
bool DocumentParser::readUnsigned(quint64 &value, qint64 *offset)
{
    qint64 at = 0;
    if (!expect(Kind::Number, Detail::WholeNumberExpected, at))
        return false;
    if (offset)
        *offset = at;
    JsonReader::Whole whole;
    if (!m_json.readUnsigned(value, whole))
        return fromJson();
    if (whole == JsonReader::Whole::NotWhole)
        return invalid(Detail::WholeNumberExpected, at);
    if (whole == JsonReader::Whole::OutOfRange)
        return invalid(Detail::OutOfRange, at);
    return true;
}

bool DocumentParser::readFlag(bool &value)
{
    qint64 at = 0;
    if (!expect(Kind::Boolean, Detail::TrueOrFalseExpected, at))
        return false;
    return m_json.readBoolean(value) || fromJson();
}

// A null is consumed here, while a value of another kind is left in place. After `null` comes back
// false the caller must therefore read the value itself, or the reader would not be at the next
// member.
bool DocumentParser::isNull(bool &null)
{
    Kind kind;
    if (!m_json.peek(kind))
        return fromJson();
    null = kind == Kind::Null;
    if (null && !m_json.readNull())
        return fromJson();
    return true;
}

bool DocumentParser::beginObject()
{
    qint64 at = 0;
    if (!expect(Kind::Object, Detail::ObjectExpected, at))
        return false;
    return m_json.beginObject() || fromJson();
}

bool DocumentParser::beginList()
{
    qint64 at = 0;
    if (!expect(Kind::Array, Detail::ListExpected, at))
        return false;
    return m_json.beginArray() || fromJson();
}

// `parseOne` must consume exactly one value for each call. The limit is tested only when a further
// element has turned up, so a list of exactly `most` elements passes; with a limit of 2 it is the
// element at index 2 that is refused.
template<class ParseOne> bool DocumentParser::eachElement(qsizetype most, ParseOne parseOne)
{
    for (qsizetype index = 0;; ++index) {
        const Step step = m_json.nextElement();
        if (step == Step::End)
            return true;
        if (step == Step::Failed)
            return fromJson();
        // Entered before the limit is tested, so that the message names the element that was one
        // too many.
        const Enter at(*this, index);
        if (index >= most)
            return invalid(Detail::TooMany, m_json.offset());
        if (!parseOne(index))
            return false;
    }
}

// `which` is a position in `known`, so the enum a caller switches on must list its names in the
// same order as its keys. Each known name takes one bit of `seen`, which limits a list to 32
// names. The caller decides afterwards from `seen` which members it cannot do without.
template<class ParseOne>
bool DocumentParser::eachMember(const std::initializer_list<const char *> &known, quint32 &seen,
                                ParseOne parseOne)
{
    QByteArray key;
    for (;;) {
        int which = -1;
        const Step step = nextKey(key, known, which, seen);
        if (step == Step::Failed)
            return false;
        if (step == Step::End)
            return true;
        // For an unknown name the guard points into `key`. That holds because `key` is written
        // again only by the next nextKey call, after this guard has ended.
        const Enter at(*this, which >= 0 ? std::data(known)[which] : key.constData());
        if (which < 0) {
            if (!m_json.skipValue())
                return fromJson();
        } else if (!parseOne(which)) {
            return false;
        }
    }
}

// Gives -1 in `which` at the end of the object and for an unknown name. A known name met twice is
// a failure, so a parse function may count on each of its members being handled once at most;
// unknown names may repeat. When the result is Failed, m_problem is already set.
Step DocumentParser::nextKey(QByteArray &key, const std::initializer_list<const char *> &known,
                             int &which, quint32 &seen)
{
    const Step step = m_json.nextKey(key);
    if (step == Step::Failed) {
        fromJson();
        return step;
    }
    which = -1;
    if (step == Step::End)
        return step;
    int index = 0;
    for (const char *name : known) {
        if (key == name) {
            which = index;
            break;
        }
        ++index;
    }
    if (which >= 0) {
        const quint32 bit = quint32(1) << which;
        if (seen & bit) {
            Kind kind;
            // Peeking moves on to the repeated member's value, so the offset is that of the value.
            // Should the peek fail, its position is used and the repeated key is still what gets
            // reported.
            const qint64 offset = m_json.peek(kind) ? m_json.offset() : m_json.problemOffset();
            // The caller enters a member only after this function returns, so the repeated key has
            // to be entered here for the message to name it.
            const Enter at(*this, std::data(known)[which]);
            invalid(Detail::KeyTwice, offset);
            return Step::Failed;
        }
        seen |= bit;
    }
    return step;
}

// Gives the index of a folder's text in folderTexts, first from the last eight looked up, then
// through the index of all. Past the size limit it returns 0 with m_problem set. As 0 is also a
// true index, callers must test m_problem and not the result.
quint32 DocumentParser::folderText(QByteArrayView view, qint64 offset)
{
    // The paths of a group come from a few folders, met again and again:
    // those are found without making a text to look up.
    for (const quint32 index : m_recentFolders) {
        if (index != NoText && QByteArrayView(m_doc.folderTexts[index]) == view)
            return index;
    }
    const QByteArray text = view.toByteArray();
    const quint32 index = folderTextOf(text, offset);
    // After a failure the 0 stands for no text and must not enter the recent slots, where it would
    // be read as an index.
    if (m_problem.ok()) {
        m_recentFolders[m_nextRecent] = index;
        m_nextRecent = (m_nextRecent + 1) % m_recentFolders.size();
    }
    return index;
}

// Known texts return before the count, so only new ones use up the limit. The test comes before
// storing: with 90 bytes held and a limit of 100, a new text of 10 bytes is stored and one of 11
// is refused.
quint32 DocumentParser::folderTextOf(const QByteArray &text, qint64 offset)
{
    const auto found = m_doc.folderTextIndex.constFind(text);
    if (found != m_doc.folderTextIndex.cend())
        return *found;
    m_folderTextBytes += text.size();
    if (m_folderTextBytes > m_limits.maxFolderTextBytes) {
        invalid(Detail::TooMany, offset);
        return 0;
    }
    return m_doc.folderText(text);
}

// Runs the whole reading: the opening brace, the members as they come, the end of the input, the
// members that must be there, then the checks across sections. Only "groups" and "criterion" are
// required. When a problem is returned, the document may be partly filled with what came before
// it.
ResultsProblem DocumentParser::parse()
{
    Kind kind;
    if (!m_json.peek(kind)) {
        fromJson();
        // An empty file, or one that does not begin as JSON does.
        if (m_problem.kind == ResultsProblem::Kind::Syntax ||
            m_problem.kind == ResultsProblem::Kind::Encoding ||
            (m_problem.kind == ResultsProblem::Kind::Truncated && m_problem.offset == 0)) {
            // Cleared first because failNotResults keeps a problem already noted. A read error or
            // a stop is not reset, nor is a file cut off after its first byte, as these say
            // nothing about what kind of file it is.
            m_problem = {};
            failNotResults();
        }
        return m_problem;
    }
    if (kind != Kind::Object) {
        failNotResults();
        return m_problem;
    }
    if (!m_json.beginObject()) {
        fromJson();
        return m_problem;
    }
    // In the same order as `keys` below; eachMember hands over the position in that list as one of
    // these values.
    enum Key
    {
        Format,
        Version,
        Program,
        Searched,
        CriterionKey,
        Interrupted,
        Folders,
        Filters,
        Groups,
        Files,
    };
    // Initialised straight from the braces, which keeps the array behind it alive as long as
    // `keys` itself. A list assigned later would refer to an array already gone.
    const std::initializer_list<const char *> keys = {
        "format",      "version", "program", "searched", "criterion",
        "interrupted", "folders", "filters", "groups",   "files"};
    quint32 seen = 0;
    if (!eachMember(keys, seen, [&](int which) {
            bool ok = true;
            switch (which) {
            case Format: {
                QByteArray format;
                ok = readText(format);
                // Another format name means a file of some other kind and is reported as such, not
                // as a mistake inside a results file.
                if (ok && format != ResultsFormatName)
                    ok = failNotResults();
                m_sawFormat = ok;
                break;
            }
            case Version: {
                qint64 version = 0;
                qint64 offset = 0;
                ok = readWhole(version, 0, &offset);
                // Refused as soon as it is met, so nothing after it is read by rules that may no
                // longer hold. The number is capped before it is narrowed to int: 5,000,000,000 is
                // reported as 1,000,000 and cannot wrap to something small or negative.
                if (ok && version > ResultsFormatVersion) {
                    m_problem.kind = ResultsProblem::Kind::Newer;
                    m_problem.version = int(std::min<qint64>(version, 1'000'000));
                    m_problem.offset = offset;
                    ok = false;
                }
                m_doc.header.version = int(version);
                break;
            }
            case Program: {
                QByteArray program;
                ok = readText(program);
                m_doc.header.program = FileName::fromBytes(program);
                break;
            }
            case Searched: {
                QByteArray searched;
                ok = readText(searched);
                // Only shown: a time that does not read as one is left unknown.
                m_doc.header.searched =
                    QDateTime::fromString(QString::fromUtf8(searched), Qt::ISODateWithMs);
                break;
            }
            case CriterionKey: {
                QByteArray name;
                qint64 offset = 0;
                ok = readText(name, &offset);
                // Leaves the switch before the comparison, which would otherwise complain about a
                // name that was never read.
                if (!ok)
                    break;
                if (name == "name")
                    m_doc.header.criterion = Criterion::Name;
                else if (name == "size")
                    m_doc.header.criterion = Criterion::Size;
                else if (name == "content")
                    m_doc.header.criterion = Criterion::Content;
                else
                    ok = invalid(Detail::NotAllowedValue, offset);
                break;
            }
            case Interrupted:
                ok = readFlag(m_doc.header.interrupted);
                break;
            case Folders:
                ok = parseFolderList();
                break;
            case Filters:
                ok = parseFilters();
                break;
            case Groups:
                ok = parseGroups();
                break;
            case Files:
                ok = parseFiles();
                break;
            }
            return ok;
        }))
        return m_problem;
    // Comes before the checks for missing members, so a problem at the end of the input is
    // reported in preference to a missing member.
    if (!m_json.finish()) {
        fromJson();
        return m_problem;
    }
    // A JSON object without the groups is some other program's file.
    if (!(seen & (1u << Groups)))
        return m_sawFormat ? (missing("groups"), m_problem) : (failNotResults(), m_problem);
    // The comma drops the false that missing() returns; the result of this function is m_problem,
    // which missing() has just filled.
    if (!(seen & (1u << CriterionKey)))
        return missing("criterion"), m_problem;
    checkAfterwards();
    return m_problem;
}

// Rows are kept in the order of the file, because the "walks" of the table folders name them by
// position. Each needs a folder; without a mask it gets DefaultFileMask, and without a role it is
// a search folder.
bool DocumentParser::parseFolderList()
{
    if (!beginList())
        return false;
    // Set for an empty list too: a list with no rows is not the same as a file that has no list.
    m_doc.header.hasFolderList = true;
    return eachElement(m_limits.maxFolderRows, [&](qsizetype) {
        if (!beginObject())
            return false;
        enum
        {
            Folder,
            Mask,
            Role
        };
        FolderRow row{QString(), DefaultFileMask, FolderRole::Search};
        bool hasFolder = false;
        quint32 seen = 0;
        QByteArray key;
        for (;;) {
            int which = -1;
            // The list in braces is a temporary that lives until this call returns, which is long
            // enough since nextKey keeps nothing of it. Its order is that of the enum above.
            const Step member = nextKey(key, {"folder", "mask", "role"}, which, seen);
            if (member == Step::Failed)
                return false;
            if (member == Step::End)
                break;
            QByteArray text;
            qint64 offset = 0;
            switch (which) {
            case Folder: {
                const Enter inner(*this, "folder");
                if (!readText(text, &offset))
                    return false;
                if (!isFolderText(text))
                    return invalid(Detail::NotAllowedValue, offset);
                row.folder = FileName::fromBytes(text);
                hasFolder = true;
                break;
            }
            case Mask: {
                const Enter inner(*this, "mask");
                if (!readText(text))
                    return false;
                row.mask = FileName::fromBytes(text);
                break;
            }
            case Role: {
                const Enter inner(*this, "role");
                if (!readText(text, &offset))
                    return false;
                if (text == "search")
                    row.role = FolderRole::Search;
                else if (text == "reference")
                    row.role = FolderRole::Reference;
                else
                    return invalid(Detail::NotAllowedValue, offset);
                break;
            }
            // Reached with `which` at -1, for a member of an unknown name; its value still has to
            // be consumed to get to the next key.
            default:
                if (!m_json.skipValue())
                    return fromJson();
            }
        }
        if (!hasFolder)
            return missing("folder");
        m_doc.header.folders.append(row);
        return true;
    });
}

// Gathers everything in a local value and hands it to the header only at the end, so a failure
// halfway leaves the header's filters as they were.
bool DocumentParser::parseFilters()
{
    if (!beginObject())
        return false;
    SearchFilters filters;
    enum
    {
        Minimum,
        Maximum,
        Exclude,
        SkipHidden,
        OneFileSystem
    };
    const std::initializer_list<const char *> keys = {"minimumSize", "maximumSize", "exclude",
                                                      "skipHidden", "oneFileSystem"};
    quint32 seen = 0;
    if (!eachMember(keys, seen, [&](int which) {
            switch (which) {
            case Minimum:
            case Maximum: {
                bool null = false;
                if (!isNull(null))
                    return false;
                // A null limit has the same effect as one left out: the value SearchFilters starts
                // with stays.
                if (null)
                    break;
                qint64 size = 0;
                if (!readWhole(size, 0))
                    return false;
                (which == Minimum ? filters.minimumSize : filters.maximumSize) = size;
                break;
            }
            case Exclude: {
                if (!beginList())
                    return false;
                // The number of patterns is held to the same limit as the rows of the folder list.
                if (!eachElement(m_limits.maxFolderRows, [&](qsizetype) {
                        QByteArray pattern;
                        if (!readText(pattern))
                            return false;
                        filters.excludePatterns.append(FileName::fromBytes(pattern));
                        return true;
                    }))
                    return false;
                break;
            }
            case SkipHidden:
                if (!readFlag(filters.skipHidden))
                    return false;
                break;
            case OneFileSystem:
                if (!readFlag(filters.oneFileSystem))
                    return false;
                break;
            }
            return true;
        }))
        return false;
    m_doc.header.filters = filters;
    return true;
}

bool DocumentParser::parseGroups()
{
    if (!beginList())
        return false;
    return eachElement(m_limits.maxRows, [&](qsizetype index) {
        if (!parseGroup(index))
            return false;
        return true;
    });
}

// The paths of all groups stand one after another in a single store, and a group keeps only where
// its own begin and how many they are. If 5 paths are stored and this group brings 3, it gets
// firstPath 5 and pathCount 3, and the next group begins at 8. This needs the paths of a group to
// be appended without a break, as they are here.
bool DocumentParser::parseGroup(qsizetype index)
{
    if (!beginObject())
        return false;
    enum
    {
        Number,
        Paths,
        Size,
        Sha1
    };
    const std::initializer_list<const char *> keys = {"group", "paths", "size", "sha1"};
    ResultsDocument::Group group;
    group.firstPath = m_doc.paths->size();
    quint32 seen = 0;
    QByteArray text;
    if (!eachMember(keys, seen, [&](int which) {
            switch (which) {
            case Number: {
                qint64 offset = 0;
                if (!readWhole(group.number, 1, &offset))
                    return false;
                m_groupNumbers.push_back({group.number, index, offset});
                break;
            }
            case Paths: {
                if (!beginList())
                    return false;
                // The list has no limit of its own; the test inside counts the paths of all groups
                // together against maxRows, so many small groups cannot get round it.
                if (!eachElement(std::numeric_limits<qsizetype>::max(), [&](qsizetype) {
                        if (m_doc.paths->size() >= m_limits.maxRows)
                            return invalid(Detail::TooMany, m_json.offset());
                        qint64 offset = 0;
                        if (!readText(text, &offset))
                            return false;
                        QByteArrayView folder;
                        QByteArrayView name;
                        if (!SplitFilePath(text, folder, name))
                            return invalid(Detail::NotAFilePath, offset);
                        ResultsDocument::Path path;
                        path.folderText = folderText(folder, offset);
                        // folderText gives 0 on failure, which looks like a usable index, so the
                        // problem itself is asked for.
                        if (!m_problem.ok())
                            return false;
                        // `name` is only a view into `text`, which the next path overwrites, so
                        // the bytes are put into the arena before going on.
                        path.name = m_doc.pathNames->store(name);
                        // Cannot be cut short: SplitFilePath lets through names of at most 255
                        // bytes.
                        path.nameLength = quint16(name.size());
                        m_doc.paths->emplaceBack(path);
                        return true;
                    }))
                    return false;
                // Taken from the growth of the store, so it agrees with what was appended; an
                // empty list gives 0.
                group.pathCount = m_doc.paths->size() - group.firstPath;
                break;
            }
            case Size: {
                qint64 size = 0;
                if (!readWhole(size, -1))
                    return false;
                group.size = size;
                break;
            }
            case Sha1: {
                bool null = false;
                if (!isNull(null))
                    return false;
                // A null leaves the group without a digest, just as when the member is absent.
                if (null)
                    break;
                qint64 offset = 0;
                if (!readText(text, &offset))
                    return false;
                Sha1Digest digest{};
                if (!parseSha1(text, digest))
                    return invalid(Detail::NotSha1, offset);
                group.digest = digest;
                break;
            }
            }
            return true;
        }))
        return false;
    if (!(seen & (1u << Number)))
        return missing("group");
    if (!(seen & (1u << Paths)))
        return missing("paths");
    // Added only when complete. Since a failed group ends the reading, a group's place in this
    // vector is also its index in the file's list.
    m_doc.groups.push_back(group);
    return true;
}

// Reads the file table's object. "folders" and "rows" are demanded here, while a missing "columns"
// is left to checkAfterwards. As the two lists may come in either order, a row's folder index
// cannot be checked against the folders yet.
bool DocumentParser::parseFiles()
{
    if (!beginObject())
        return false;
    // Set before anything is read, so a table without rows still counts as a table.
    m_doc.hasTable = true;
    enum
    {
        Complete,
        Folders,
        Columns,
        Rows
    };
    const std::initializer_list<const char *> keys = {"complete", "folders", "columns", "rows"};
    quint32 seen = 0;
    if (!eachMember(keys, seen, [&](int which) {
            bool ok = true;
            switch (which) {
            case Complete:
                ok = readFlag(m_doc.tableComplete);
                break;
            case Folders:
                ok = parseTableFolders();
                break;
            case Columns:
                ok = parseColumns();
                break;
            case Rows:
                ok = parseTableRows();
                break;
            }
            return ok;
        }))
        return false;
    if (!(seen & (1u << Folders)))
        return missing("folders");
    if (!(seen & (1u << Rows)))
        return missing("rows");
    return true;
}

// The rows carry bare values by position, so the names must match ResultsTableColumns in number
// and order. expect is used instead of beginList to keep the offset of the list, where a mismatch
// is reported.
bool DocumentParser::parseColumns()
{
    qint64 offset = 0;
    if (!expect(Kind::Array, Detail::ListExpected, offset))
        return false;
    if (!m_json.beginArray())
        return fromJson();
    size_t count = 0;
    bool same = true;
    if (!eachElement(std::numeric_limits<qsizetype>::max(), [&](qsizetype) {
            QByteArray name;
            if (!readText(name))
                return false;
            // The count is tested before it serves as an index, so a list with too many names does
            // not read past the end of ResultsTableColumns.
            same = same && count < std::size(ResultsTableColumns) &&
                   name == ResultsTableColumns[count];
            ++count;
            return true;
        }))
        return false;
    // A list that matches but stops early leaves `same` true; the count catches it.
    if (!same || count != std::size(ResultsTableColumns))
        return invalid(Detail::UnknownColumns, offset);
    m_columnsChecked = true;
    return true;
}

// A folder's position in this list is the number by which rows name it, so the order must be kept.
// Only "path" is required: a folder may have no walks and no inode.
bool DocumentParser::parseTableFolders()
{
    if (!beginList())
        return false;
    return eachElement(m_limits.maxRows, [&](qsizetype) {
        if (!beginObject())
            return false;
        enum
        {
            Path,
            Walks,
            Inode
        };
        const std::initializer_list<const char *> keys = {"path", "walks", "inode"};
        ResultsDocument::TableFolder folder;
        quint32 seen = 0;
        if (!eachMember(keys, seen, [&](int which) {
                switch (which) {
                case Path: {
                    QByteArray text;
                    qint64 offset = 0;
                    if (!readText(text, &offset))
                        return false;
                    if (!isFolderText(text))
                        return invalid(Detail::NotAllowedValue, offset);
                    folder.text = folderText(text, offset);
                    if (!m_problem.ok())
                        return false;
                    break;
                }
                case Walks: {
                    if (!beginList())
                        return false;
                    if (!eachElement(m_limits.maxFolderRows, [&](qsizetype) {
                            qint64 walk = 0;
                            qint64 offset = 0;
                            if (!readWhole(walk, 0, &offset))
                                return false;
                            // The folder list can never have that many rows, so the index is wrong
                            // whatever follows. The test also comes before the index is narrowed
                            // to 32 bits.
                            if (walk >= m_limits.maxFolderRows)
                                return invalid(Detail::NoSuchListedFolder, offset);
                            // The largest index is enough: if that row exists, the smaller ones do
                            // too. For walks 0, 3 and 2 the 3 is kept, and a folder list of three
                            // rows then fails in checkAfterwards. The place is noted now because
                            // it can no longer be worked out later.
                            if (walk > m_largestWalk) {
                                m_largestWalk = walk;
                                m_largestWalkWhere = where();
                                m_largestWalkOffset = offset;
                            }
                            folder.walks.push_back(quint32(walk));
                            return true;
                        }))
                        return false;
                    break;
                }
                case Inode: {
                    bool null = false;
                    if (!isNull(null))
                        return false;
                    if (null)
                        break;
                    quint64 inode = 0;
                    if (!readUnsigned(inode))
                        return false;
                    folder.inode = inode;
                    break;
                }
                }
                return true;
            }))
            return false;
        // Bit 0 is that of "path", the first of the keys.
        if (!(seen & 1u))
            return missing("path");
        m_doc.tableFolders.push_back(std::move(folder));
        return true;
    });
}

bool DocumentParser::parseTableRows()
{
    if (!beginList())
        return false;
    return eachElement(m_limits.maxRows, [&](qsizetype) {
        if (!parseTableRow())
            return false;
        return true;
    });
}

// Collects the values of a row in local variables and stores them only once the row has ended with
// the right number of columns. The table, rowGroups and rowFlags therefore grow together, and one
// index finds the same file in all three.
bool DocumentParser::parseTableRow()
{
    qint64 rowOffset = 0;
    if (!expect(Kind::Array, Detail::ListExpected, rowOffset))
        return false;
    if (!m_json.beginArray())
        return fromJson();
    constexpr int Columns = int(std::size(ResultsTableColumns));
    quint32 folder = 0;
    qint64 size = -1;
    Sha1Digest digest{};
    bool hasDigest = false;
    SeenFile seen;
    qint64 group = 0;
    quint8 flags = 0;
    // The loop ends only through the list's end or a return. A row that is too short is noticed at
    // its end, as `column` then counts the values read; one that is too long is noticed at the
    // first value beyond the last column.
    for (int column = 0;; ++column) {
        const Step step = m_json.nextElement();
        if (step == Step::Failed)
            return fromJson();
        if (step == Step::End) {
            if (column != Columns)
                return invalid(Detail::UnknownColumns, rowOffset);
            break;
        }
        const Enter at(*this, column);
        if (column >= Columns)
            return invalid(Detail::UnknownColumns, rowOffset);
        qint64 offset = 0;
        bool null = false;
        switch (column) {
        case 0: {
            quint64 index = 0;
            if (!readUnsigned(index, &offset))
                return false;
            // Tested before the narrowing, which would turn 4,294,967,296 into folder 0. Whether
            // the folder exists is settled later, from the largest index alone.
            if (index >= quint64(m_limits.maxRows))
                return invalid(Detail::NoSuchTableFolder, offset);
            folder = quint32(index);
            if (qint64(index) > m_largestFolder) {
                m_largestFolder = qint64(index);
                m_largestFolderWhere = where();
                m_largestFolderOffset = offset;
            }
            break;
        }
        case 1:
            if (!readText(m_name, &offset))
                return false;
            if (!isFileName(m_name))
                return invalid(Detail::NotAFilePath, offset);
            break;
        case 2:
            if (!readWhole(size, -1))
                return false;
            break;
        case 3:
            // With null, hasDigest stays false and the table is given no digest, so the zeroed
            // array is never taken for one.
            if (!isNull(null))
                return false;
            if (null)
                break;
            if (!readText(m_text, &offset))
                return false;
            if (!parseSha1(m_text, digest))
                return invalid(Detail::NotSha1, offset);
            hasDigest = true;
            break;
        case 4:
            if (!isNull(null))
                return false;
            if (null)
                break;
            if (!readUnsigned(seen.inode))
                return false;
            // The flag tells a recorded inode from the number SeenFile starts with when the column
            // is null.
            flags |= ResultsDocument::HasInode;
            break;
        case 5:
            // Numbers in "groups" start at 1, so a 0 here can belong to none of them.
            if (!readWhole(group, 0))
                return false;
            break;
        case 6: {
            bool checked = false;
            if (!readFlag(checked))
                return false;
            if (checked)
                flags |= ResultsDocument::Checked;
            break;
        }
        }
    }
    // Its folder is the file's place in files.folders until the tables are
    // made; nothing is seen of it yet.
    m_doc.table->append(folder, m_name, size, hasDigest ? &digest : nullptr, seen);
    m_doc.rowGroups.push_back(group);
    m_doc.rowFlags.push_back(flags);
    return true;
}

// Runs after the whole document was read without a problem, as its tests need complete lists. It
// writes m_problem directly because the Enter guards are gone and the places were noted while
// reading.
bool DocumentParser::checkAfterwards()
{
    // Sorting brings equal numbers side by side, and the position as second key makes the later
    // group the one reported. Numbers 7, 3, 7 become (3, 1), (7, 0), (7, 2), and the message names
    // groups[2].
    std::sort(m_groupNumbers.begin(), m_groupNumbers.end(),
              [](const GroupNumber &a, const GroupNumber &b) {
                  return std::tie(a.number, a.group) < std::tie(b.number, b.group);
              });
    // Starts at 1 because each entry is compared with the one before it; with no groups or one
    // group nothing is compared.
    for (size_t k = 1; k < m_groupNumbers.size(); ++k) {
        if (m_groupNumbers[k].number != m_groupNumbers[k - 1].number)
            continue;
        m_problem.kind = ResultsProblem::Kind::Invalid;
        m_problem.detail = Detail::GroupNumberTwice;
        m_problem.where = QStringLiteral("groups[%1].group").arg(m_groupNumbers[k].group);
        m_problem.offset = m_groupNumbers[k].offset;
        return false;
    }
    m_groupNumbers = {};
    if (m_doc.hasTable && !m_columnsChecked) {
        // The place is put back by hand so that missing() names "files" as the object that lacks
        // the member. No guard is alive here that could take the step off.
        m_places = {{"files", -1}};
        return missing("columns");
    }
    // Both marks start at -1, so a document that names no row passes even with an empty list,
    // whereas a walk of 0 without a folder list is refused. The same holds for the table folders
    // below.
    if (m_largestWalk >= m_doc.header.folders.size()) {
        m_problem.kind = ResultsProblem::Kind::Invalid;
        m_problem.detail = Detail::NoSuchListedFolder;
        m_problem.where = m_largestWalkWhere;
        m_problem.offset = m_largestWalkOffset;
        return false;
    }
    if (m_largestFolder >= qint64(m_doc.tableFolders.size())) {
        m_problem.kind = ResultsProblem::Kind::Invalid;
        m_problem.detail = Detail::NoSuchTableFolder;
        m_problem.where = m_largestFolderWhere;
        m_problem.offset = m_largestFolderOffset;
        return false;
    }
    return true;
}

} // namespace

// Copies the bytes into large blocks and returns where they lie. The pointer stays good as long as
// the block does: adding a block may move the owning pointers in m_blocks, but not the memory they
// own. No zero byte is added, so the length must be kept beside the pointer.
const char *ByteArena::store(QByteArrayView bytes)
{
    constexpr qsizetype BlockSize = 64 * 1024;
    const qsizetype length = bytes.size();
    if (length > m_room) {
        // What is left of the old block is given up. With 10 bytes of room, a text of 12 starts a
        // new block of 65,536 bytes, and a text of 100,000 gets a block of just its size, leaving
        // no room.
        const qsizetype blockSize = std::max(BlockSize, length);
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size_t(blockSize)));
        m_cursor = m_blocks.back().get();
        m_room = blockSize;
    }
    char *stored = m_cursor;
    // An empty view may have a null pointer, which memcpy must not be given even for a length of
    // 0.
    if (length > 0)
        std::memcpy(stored, bytes.data(), size_t(length));
    m_cursor += length;
    m_room -= length;
    return stored;
}

// Gives equal texts one index, so two folders are the same text exactly when their indexes are
// equal. The vector and the hash must grow together, as the new index is the vector's size before
// the text is added. No limit is applied here; folderTextOf does that before it calls.
quint32 ResultsDocument::folderText(const QByteArray &text)
{
    const auto found = folderTextIndex.constFind(text);
    if (found != folderTextIndex.cend())
        return *found;
    const auto index = quint32(folderTexts.size());
    folderTexts.push_back(text);
    folderTextIndex.insert(text, index);
    return index;
}

// Splits at the last slash: "/a/b/c.txt" gives "/a/b" and "c.txt", and "/c.txt" gives "/" and
// "c.txt". A path without a slash is refused, as is one that ends in a slash or in "..". Both
// results are views into `path` and last only as long as its bytes. On false they may be partly
// set.
bool SplitFilePath(QByteArrayView path, QByteArrayView &folder, QByteArrayView &name)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0 || path.contains('\0'))
        return false;
    name = path.sliced(slash + 1);
    if (!isFileName(name))
        return false;
    // A file in "/" has the folder "/".
    folder = slash == 0 ? path.first(1) : path.first(slash);
    return true;
}

// Reader and parser are made for this one call. The parser adds to the lists of `document` and
// takes their sizes as the first indexes, so the document should come in empty. Its content is
// complete only when the returned problem is ok().
ResultsProblem ReadResultsDocument(int fd, ResultsDocument &document, const ResultsLimits &limits,
                                   std::atomic<qint64> *bytesRead, const std::atomic<bool> *stop)
{
    JsonReader json(fd, limits.json, bytesRead, stop);
    DocumentParser parser(json, document, limits);
    return parser.parse();
}

} // namespace pairsift
