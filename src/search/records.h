// The rows the search hands to the rest of the program; the criterion
// (criterion.h) decides which of their columns makes two files the same.
#pragma once

#include "walk/criterion.h"

#include <QString>
#include <QtGlobal>

namespace pairsift {

// One row of the file table.
struct FileRecord
{
    QString folder;   // folder, without a trailing "/" (the root keeps it)
    QString name;     // file name as listed
    QString sizeText; // size in bytes, digits grouped; "-1" when the size was not found
    QString sha1;     // SHA-1 as 40 uppercase hex digits, or empty

    friend bool operator==(const FileRecord &, const FileRecord &) = default;
};

// One row of the duplicate table: a copy of a file row and its group number.
struct DuplicateRecord
{
    QString folder;
    QString name;
    QString sizeText;
    QString sha1;
    qint64 group = 0;

    friend bool operator==(const DuplicateRecord &, const DuplicateRecord &) = default;
};

} // namespace pairsift
