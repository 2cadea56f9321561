// The results file's names and the reasons it cannot be read: see
// resultsformat.h.
#include "results/resultsformat.h"

#include <QLocale>

#include <cstring>

namespace pairsift {

// Turns the format's enum values into the fixed words of the JSON, and a ResultsProblem into a
// sentence for the person. ResultsProblemText picks a sentence by the problem's kind; for an
// invalid value it also takes the reason from detailText. The English literals double as lookup
// keys for the translation, so rewording one here also means changing its key in the language
// files. Nothing here keeps state.
const char *CriterionKey(Criterion criterion)
{
    switch (criterion) {
    case Criterion::Name:
        return "name";
    case Criterion::Size:
        return "size";
    case Criterion::Content:
        // Leaves the switch for the shared return below, so a value outside the enum also gives
        // "content".
        break;
    }
    return "content";
}

const char *FolderRoleKey(FolderRole role)
{
    return role == FolderRole::Reference ? "reference" : "search";
}

namespace {

// The returned literals are still untranslated: the caller passes them through its lookup.
const char *detailText(ResultsProblem::Detail detail)
{
    using Detail = ResultsProblem::Detail;
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a Detail added without a text.
    switch (detail) {
    case Detail::None:
        return "";
    case Detail::WholeNumberExpected:
        return "a whole number was expected";
    case Detail::TextExpected:
        return "a text was expected";
    case Detail::TrueOrFalseExpected:
        return "true or false was expected";
    case Detail::ListExpected:
        return "a list was expected";
    case Detail::ObjectExpected:
        return "an object was expected";
    case Detail::OutOfRange:
        return "the number is out of range";
    case Detail::KeyTwice:
        return "the key appears twice";
    // The one text here with a placeholder; ResultsProblemText fills it with the problem's key.
    case Detail::KeyMissing:
        return "the key \"%1\" is missing";
    case Detail::NotAFilePath:
        return "it is not the path of a file";
    case Detail::GroupNumberTwice:
        return "the group number appears twice";
    case Detail::NotSha1:
        return "it is not 40 hexadecimal digits";
    case Detail::NotAllowedValue:
        return "it is not one of the values allowed";
    case Detail::NoSuchListedFolder:
        return "it names no row of the folder list";
    case Detail::NotInsideItsWalk:
        return "it is not inside the folder of its folder-list row";
    case Detail::NoSuchTableFolder:
        return "it names no folder of the file table";
    case Detail::UnknownColumns:
        return "the columns are not those this version reads";
    case Detail::TooLong:
        return "the text is too long";
    case Detail::TooDeep:
        return "it is nested too deeply";
    case Detail::TooMany:
        return "it has too many entries";
    }
    return "";
}

} // namespace

QString ResultsProblemText(const ResultsProblem &problem,
                           const std::function<QString(const QString &)> &translate)
{
    // The lookup comes before any arg(), because the key must still hold its %1 and %2. Without a
    // translate function the English text itself is used.
    auto text = [&translate](const char *english) {
        const QString key = QString::fromUtf8(english);
        return translate ? translate(key) : key;
    };
    const QString offset = QString::number(problem.offset);
    using Kind = ResultsProblem::Kind;
    switch (problem.kind) {
    case Kind::None:
    // Gives an empty text, so a caller has nothing to show after a stop.
    case Kind::Stopped:
        return {};
    case Kind::Read:
        return text("it cannot be read: %1")
            .arg(QString::fromLocal8Bit(std::strerror(problem.systemError)));
    case Kind::NotResults:
        return text("it is not a Pairsift results file");
    // A file of version 2, read while ResultsFormatVersion is 1, gives "format 2; this version
    // reads format 1 and older".
    case Kind::Newer:
        return text("it was written by a newer version of Pairsift (format %1; this version "
                    "reads format %2 and older)")
            .arg(problem.version)
            .arg(ResultsFormatVersion);
    case Kind::Truncated:
        return text("it is cut off at byte %1").arg(offset);
    case Kind::Syntax:
        return text("it is not valid JSON at byte %1").arg(offset);
    case Kind::Encoding:
        return text("it is not valid UTF-8 at byte %1").arg(offset);
    case Kind::TrailingData:
        return text("something follows its end at byte %1").arg(offset);
    case Kind::Invalid: {
        QString detail = text(detailText(problem.detail));
        // Filled in before the detail goes into the outer sentence, which has placeholders of its
        // own.
        if (problem.detail == ResultsProblem::Detail::KeyMissing)
            detail = detail.arg(problem.key);
        const QString where = problem.where.isEmpty() ? text("the document") : problem.where;
        // Problems found once the whole file was read have no one place in it.
        if (problem.offset < 0)
            return text("%1 is not valid: %2").arg(where, detail);
        // One arg() call with three strings replaces all the places in a single pass, so a "%1"
        // inside an inserted text stays as it is. For example: "groups[3].paths[1] at byte 120 is
        // not valid: a text was expected".
        return text("%1 at byte %2 is not valid: %3").arg(where, offset, detail);
    }
    }
    return {};
}

} // namespace pairsift
