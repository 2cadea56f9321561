// An allocator for arrays of many megabytes that are filled in one go (the
// fingerprints of a whole device, say). It asks the kernel for transparent huge
// pages, so filling the array takes one page fault per 2 MiB instead of one
// per 4 KiB: each fault costs microseconds, and many more under some virtual
// machines. Smaller arrays come from the ordinary heap. Where the kernel does
// not give huge pages, the memory is ordinary anonymous memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <sys/mman.h>

namespace pairsift {

template<typename T> class HugePageAllocator
{
public:
    using value_type = T;

    static constexpr std::size_t HugePage = std::size_t(2) << 20;

    HugePageAllocator() noexcept = default;
    template<typename U> HugePageAllocator(const HugePageAllocator<U> &) noexcept {}

    [[nodiscard]] T *allocate(std::size_t count)
    {
        if (count > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = count * sizeof(T);
        if (bytes < HugePage)
            return std::allocator<T>().allocate(count);
        // Huge pages need 2 MiB aligned addresses: map one huge page more and
        // give back what lies before and after the aligned part.
        const std::size_t length = mappedLength(bytes);
        void *mapped = ::mmap(nullptr, length + HugePage, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (start + HugePage - 1) & ~(HugePage - 1);
        if (aligned > start)
            ::munmap(mapped, aligned - start);
        if (const std::size_t tail = start + HugePage - aligned; tail > 0)
            ::munmap(reinterpret_cast<void *>(aligned + length), tail);
        void *memory = reinterpret_cast<void *>(aligned);
        ::madvise(memory, length, MADV_HUGEPAGE);
        return static_cast<T *>(memory);
    }

    void deallocate(T *memory, std::size_t count) noexcept
    {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < HugePage)
            std::allocator<T>().deallocate(memory, count);
        else
            ::munmap(memory, mappedLength(bytes));
    }

    template<typename U> bool operator==(const HugePageAllocator<U> &) const noexcept
    {
        return true;
    }

private:
    static std::size_t mappedLength(std::size_t bytes)
    {
        return (bytes + HugePage - 1) & ~(HugePage - 1);
    }
};

} // namespace pairsift
