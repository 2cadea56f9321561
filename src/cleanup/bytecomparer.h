// Two open files compared byte for byte.
#pragma once

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>

namespace pairsift {

// What a comparison found.
enum class Comparison
{
    // Both read to their end: the same bytes.
    Same,
    // Another size, or other bytes somewhere.
    Differs,
    // `cancelled` was set before the end: nothing is known.
    Stopped,
    // A read failed; errno said why.
    Failed,
};

// Compares files block by block, with buffers made once per comparer.
class ByteComparer
{
public:
    // Compares two regular files open for reading, from their start, up to
    // the end of both. Gives up as soon as `cancelled` is set.
    [[nodiscard]] Comparison compare(int first, int second, const std::atomic<bool> &cancelled);

    // For the tests: runs once during every comparison, after the first
    // block of each file was read, as another program might write then.
    void setDuringComparison(std::function<void()> hook) { m_during = std::move(hook); }

private:
    static constexpr size_t BlockSize = 256 * 1024;
    std::unique_ptr<char[]> m_first;
    std::unique_ptr<char[]> m_second;
    std::function<void()> m_during;
};

} // namespace pairsift
