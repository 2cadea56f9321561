// Owners of the system's file handles: a descriptor (UniqueFd) and an open
// folder listing (UniqueDir), each released exactly once, on every way out.
#pragma once

#include <QtGlobal>

#include <dirent.h>
#include <unistd.h>

#include <utility>

namespace pairsift {

class UniqueFd
{
public:
    UniqueFd() = default;
    // Takes the descriptor over; a negative one owns nothing.
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&other) noexcept
        : m_fd(other.release())
    {
    }
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    Q_DISABLE_COPY(UniqueFd)

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool isValid() const { return m_fd >= 0; }
    explicit operator bool() const { return isValid(); }
    // Gives the descriptor up without closing it.
    [[nodiscard]] int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

class UniqueDir
{
public:
    UniqueDir() = default;
    explicit UniqueDir(DIR *dir)
        : m_dir(dir)
    {
    }
    ~UniqueDir() { reset(); }
    UniqueDir(UniqueDir &&other) noexcept
        : m_dir(std::exchange(other.m_dir, nullptr))
    {
    }
    UniqueDir &operator=(UniqueDir &&other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_dir, nullptr));
        return *this;
    }
    Q_DISABLE_COPY(UniqueDir)

    [[nodiscard]] DIR *get() const { return m_dir; }
    explicit operator bool() const { return m_dir != nullptr; }
    void reset(DIR *dir = nullptr)
    {
        if (m_dir)
            ::closedir(m_dir);
        m_dir = dir;
    }

private:
    DIR *m_dir = nullptr;
};

} // namespace pairsift
