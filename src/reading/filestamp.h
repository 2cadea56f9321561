// What a file's stat says about its content having changed: its identity and
// the three values that move whenever its content may have; and the identity
// alone.
#pragma once

#include <QtGlobal>

#include <sys/stat.h>

namespace pairsift {

// A file known by its device and inode, whatever name it goes by.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;

    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// Times in nanoseconds since the epoch.
struct FileStamp
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;

    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// The stamp of a file as stat(), fstat() or fstatat() described it.
[[nodiscard]] inline FileStamp StampOf(const struct stat &info)
{
    const auto ns = [](const timespec &time) {
        return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    return {quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size), ns(info.st_mtim),
            ns(info.st_ctim)};
}

} // namespace pairsift
