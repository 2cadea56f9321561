// What makes two files the same in a search: their names, their sizes or
// their contents. Only under Content does the walk read a file.
#pragma once

namespace pairsift {

enum class Criterion
{
    Name,
    Size,
    Content
};

} // namespace pairsift
