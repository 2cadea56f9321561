// The plain way to fingerprint a tree, the yardstick of a first Content
// search: list every regular file (readdir, no stat), then hash them all on N
// threads that take the next file from one shared counter, with the engine's
// own reader (Sha1FileHasher: same buffer, same OpenSSL digest). No ordering,
// no table, no grouping. Prints the seconds of the listing, of the hashing and
// of both, and the number of files and bytes.
//
// With --stat, every file is only stat'ed (fstatat, as a check against the
// fingerprint cache needs): the floor of a search whose fingerprints are all
// cached.
//
//   pairsift-bench-sha1files [--stat] FOLDER [THREADS]
#include "reading/hashfile.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct File
{
    int folderFd;
    std::string name;
};

// Depth first; every folder stays open (a benchmark tree has few of them).
void list(int folderFd, std::vector<int> &folders, std::vector<File> &files)
{
    DIR *dir = ::fdopendir(folderFd);
    if (!dir)
        return;
    const int own = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    folders.push_back(own);
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        if (entry->d_type == DT_DIR) {
            const int child = ::openat(own, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                list(child, folders, files);
        } else if (entry->d_type == DT_REG) {
            files.push_back({own, name});
        }
    }
    ::closedir(dir);
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    const bool statOnly = argc > 1 && std::strcmp(argv[1], "--stat") == 0;
    if (statOnly) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: pairsift-bench-sha1files [--stat] FOLDER [THREADS]\n");
        return 2;
    }
    const int threads = argc > 2 ? std::atoi(argv[2]) : 2;
    const auto start = std::chrono::steady_clock::now();
    std::vector<int> folders;
    std::vector<File> files;
    const int root = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        std::perror(argv[1]);
        return 1;
    }
    list(root, folders, files);
    const double listed = secondsSince(start);

    std::atomic<size_t> next{0};
    std::atomic<qint64> bytes{0};
    std::atomic<size_t> unreadable{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            pairsift::Sha1FileHasher hasher;
            hasher.setBytesReadCounter(&bytes);
            for (size_t i = next.fetch_add(1); i < files.size(); i = next.fetch_add(1)) {
                struct stat info = {};
                const bool read =
                    statOnly ? ::fstatat(files[i].folderFd, files[i].name.c_str(), &info,
                                         AT_SYMLINK_NOFOLLOW) == 0
                             : hasher.hashAt(files[i].folderFd, files[i].name.c_str()).has_value();
                if (!read)
                    unreadable.fetch_add(1);
                else if (statOnly)
                    bytes.fetch_add(info.st_size, std::memory_order_relaxed);
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    const double total = secondsSince(start);
    for (int fd : folders)
        ::close(fd);
    std::printf("%zu files, %lld bytes, %zu unreadable; listing %.3f s, %s %.3f s, "
                "total %.3f s on %d threads\n",
                files.size(), static_cast<long long>(bytes.load()), unreadable.load(), listed,
                statOnly ? "stat" : "hashing", total - listed, total, threads);
    return 0;
}
