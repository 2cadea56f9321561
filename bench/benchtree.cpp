// Makes the benchmark trees, the same bytes on every run (fixed seeds):
//
//   pairsift-bench-tree small FOLDER   200,000 files of 0-64 KiB in 200 folders
//                                      (two levels), sizes drawn from a pool of
//                                      2,048 so nearly every size is shared,
//                                      about 30% of the files copies of others
//   pairsift-bench-tree large FOLDER   200 files of 1-64 MiB in 10 folders,
//                                      about 20% copies
//   pairsift-bench-tree distinct FOLDER
//                                      50,000 files in 100 folders (two
//                                      levels), every one of another size
//                                      (1 to 50,000 bytes): no two files can
//                                      be copies, a finder that compares sizes
//                                      first reads nothing
//   pairsift-bench-tree deep FOLDER    a chain of 10,000 folders, one below
//                                      the other, each holding one small file
//                                      (paths of 20,000 bytes and more)
//
// File sizes of the small tree are spread evenly over the logarithm (as in
// real trees: many small files, fewer large ones).
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Random
{
    std::uint64_t state;
    std::uint64_t next()
    {
        // splitmix64
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    double unit() { return double(next() >> 11) / double(1ULL << 53); }
    std::uint64_t below(std::uint64_t n) { return next() % n; }
};

void fillContent(std::vector<char> &buffer, std::size_t size, std::uint64_t seed)
{
    buffer.resize(size);
    Random random{seed};
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const std::uint64_t word = random.next();
        std::memcpy(buffer.data() + i, &word, 8);
    }
    for (; i < size; ++i)
        buffer[i] = char(random.next());
}

bool writeFile(const std::string &path, const std::vector<char> &content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += std::size_t(n);
    }
    return ::close(fd) == 0;
}

struct TreeShape
{
    int files;
    int topFolders;
    int subFolders;
    double duplicateShare;
};

int makeTree(const std::string &root, const TreeShape &shape, bool small)
{
    ::mkdir(root.c_str(), 0755);
    Random random{small ? 20260101ULL : 20260202ULL};

    std::vector<std::size_t> sizePool;
    if (small) {
        for (int i = 0; i < 2048; ++i) {
            // log-uniform over 1 B .. 64 KiB, and a few empty files
            const double exponent = random.unit() * 16.0;
            sizePool.push_back(i < 8 ? 0 : std::size_t(std::pow(2.0, exponent)));
        }
    }

    struct Made
    {
        std::size_t size;
        std::uint64_t seed;
    };
    std::vector<Made> made;
    std::vector<char> buffer;
    std::uint64_t totalBytes = 0;
    const int perFolder = shape.files / (shape.topFolders * shape.subFolders);
    int index = 0;
    for (int top = 0; top < shape.topFolders; ++top) {
        const std::string topPath = root + "/t" + std::to_string(top);
        ::mkdir(topPath.c_str(), 0755);
        for (int sub = 0; sub < shape.subFolders; ++sub) {
            const std::string folder = topPath + "/s" + std::to_string(sub);
            ::mkdir(folder.c_str(), 0755);
            for (int f = 0; f < perFolder; ++f, ++index) {
                Made file{};
                if (!made.empty() && random.unit() < shape.duplicateShare) {
                    file = made[random.below(made.size())];
                } else {
                    file.size = small ? sizePool[random.below(sizePool.size())]
                                      : std::size_t(1 + random.below(64)) * 1024 * 1024 +
                                            random.below(4096);
                    file.seed = random.next();
                    made.push_back(file);
                }
                fillContent(buffer, file.size, file.seed);
                const std::string path = folder + "/file" + std::to_string(index) + ".bin";
                if (!writeFile(path, buffer)) {
                    std::perror(path.c_str());
                    return 1;
                }
                totalBytes += file.size;
            }
        }
    }
    std::printf("%d files, %llu bytes\n", index, static_cast<unsigned long long>(totalBytes));
    return 0;
}

int makeDistinctTree(const std::string &root)
{
    constexpr int Files = 50000, TopFolders = 10, SubFolders = 10;
    ::mkdir(root.c_str(), 0755);
    Random random{20260303ULL};
    std::vector<std::size_t> sizes(Files);
    for (int i = 0; i < Files; ++i)
        sizes[i] = std::size_t(i) + 1;
    for (int i = Files - 1; i > 0; --i)
        std::swap(sizes[i], sizes[random.below(std::uint64_t(i) + 1)]);
    std::vector<char> buffer;
    std::uint64_t totalBytes = 0;
    int index = 0;
    for (int top = 0; top < TopFolders; ++top) {
        const std::string topPath = root + "/t" + std::to_string(top);
        ::mkdir(topPath.c_str(), 0755);
        for (int sub = 0; sub < SubFolders; ++sub) {
            const std::string folder = topPath + "/s" + std::to_string(sub);
            ::mkdir(folder.c_str(), 0755);
            for (int f = 0; f < Files / (TopFolders * SubFolders); ++f, ++index) {
                fillContent(buffer, sizes[index], random.next());
                const std::string path = folder + "/file" + std::to_string(index) + ".bin";
                if (!writeFile(path, buffer)) {
                    std::perror(path.c_str());
                    return 1;
                }
                totalBytes += sizes[index];
            }
        }
    }
    std::printf("%d files, %llu bytes\n", index, static_cast<unsigned long long>(totalBytes));
    return 0;
}

// Made through descriptors: a path this deep is far past what one path may
// hold. Every tenth file has the same content.
int makeDeepTree(const std::string &root, int levels)
{
    ::mkdir(root.c_str(), 0755);
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level <= levels && folder >= 0; ++level) {
        const std::string content = level % 10 == 0 ? "tenth" : std::to_string(level);
        const int file = ::openat(folder, "file", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (file < 0 || ::write(file, content.data(), content.size()) < 0 || ::close(file) != 0) {
            std::perror("file");
            return 1;
        }
        if (level == levels)
            break;
        if (::mkdirat(folder, "d", 0755) != 0 && errno != EEXIST) {
            std::perror("d");
            return 1;
        }
        const int next = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = next;
    }
    if (folder < 0) {
        std::perror(root.c_str());
        return 1;
    }
    ::close(folder);
    std::printf("%d folders, %d files\n", levels + 1, levels + 1);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "deep") == 0)
        return makeDeepTree(argv[2], 10000);
    if (argc == 3 && std::strcmp(argv[1], "distinct") == 0)
        return makeDistinctTree(argv[2]);
    if (argc != 3 || (std::strcmp(argv[1], "small") != 0 && std::strcmp(argv[1], "large") != 0)) {
        std::fprintf(stderr, "usage: pairsift-bench-tree small|large|distinct|deep FOLDER\n");
        return 2;
    }
    const bool small = std::strcmp(argv[1], "small") == 0;
    const TreeShape shape = small ? TreeShape{200000, 20, 10, 0.30} : TreeShape{200, 10, 1, 0.20};
    return makeTree(argv[2], shape, small);
}
