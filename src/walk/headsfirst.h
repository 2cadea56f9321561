// Whether the files of a size are read by their heads before their whole
// content, learnt from the heads read so far.
//
// A head read tells most files of one size apart for a page each. Where most
// heads read match another (a folder beside its copy), it costs a read more
// for nothing: once that is clear, the files of a size that comes to be
// shared are read whole at once, unless they are large, or the size is one of
// the few whose heads are still read to tell whether they match.
#pragma once

#include <QtGlobal>

namespace pairsift {

class HeadsFirst
{
public:
    // The share of heads that must match for files to be read whole at once,
    // measured over about this many heads (the mean of the first ones, then
    // a moving average); the files larger than HeadsAlwaysAbove have their
    // heads read whatever it is, and so do those of one size in every
    // ProbeEvery.
    static constexpr double MatchingShare = 0.4;
    static constexpr int Sample = 64;
    static constexpr qint64 HeadsAlwaysAbove = 1024 * 1024;
    static constexpr int ProbeEvery = 16;

    // For a size that has just come to be shared by files larger than a
    // head.
    [[nodiscard]] bool readHeads(qint64 size);
    // A head read, and whether it matched one read before.
    void headRead(bool matched);

private:
    qint64 m_read = 0;
    double m_matching = 0;
    qint64 m_passedOver = 0;
};

} // namespace pairsift
