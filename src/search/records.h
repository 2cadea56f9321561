// The rows the search hands to the rest of the program, and the criterion that
// decides which of their columns makes two files the same.
#pragma once

#include <QString>
#include <QtGlobal>

namespace pairsift {

enum class Criterion
{
    Name,
    Size,
    Content
};

// One row of the file table.
struct TMyRecord
{
    QString FSutun1; // folder, without a trailing "/" (the root keeps it)
    QString FSutun2; // file name as listed
    QString FSutun3; // size in bytes, digits grouped; "-1" when the size was not found
    QString FSutun4; // SHA-1 as 40 uppercase hex digits, or empty

    friend bool operator==(const TMyRecord &, const TMyRecord &) = default;
};

// One row of the duplicate table: a copy of a file row and its group number.
struct TMyRecord2
{
    QString FSutun1;
    QString FSutun2;
    QString FSutun3;
    QString FSutun4;
    qint64 FSutun5 = 0;

    friend bool operator==(const TMyRecord2 &, const TMyRecord2 &) = default;
};

} // namespace pairsift
