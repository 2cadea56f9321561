// Two files compared byte for byte.
#pragma once

#include <QByteArray>

#include <atomic>
#include <memory>

namespace pairsift {

// Compares files block by block, with buffers made once per comparer.
class ByteComparer
{
public:
    // True only when both are regular files that could be read to the end and
    // hold the same bytes. The checked file is read as the entry it is (a
    // link there is refused); its copy is read where its links lead. Neither
    // is ever waited on, should it have become a FIFO. False as soon as
    // `cancelled` is set.
    [[nodiscard]] bool same(const QByteArray &checked, const QByteArray &copy,
                            const std::atomic<bool> &cancelled);

private:
    static constexpr size_t BlockSize = 256 * 1024;
    std::unique_ptr<char[]> m_first;
    std::unique_ptr<char[]> m_second;
};

} // namespace pairsift
