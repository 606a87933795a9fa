/*
 * Holds one POSIX descriptor, or -1 for none, and closes it on destruction; moving hands it over
 * and leaves the source at -1.
 */
#pragma once

// A file descriptor closed when its owner goes.

#include <unistd.h>

#include <utility>

class CUniqueFd {
  public:
    CUniqueFd() = default;
    explicit CUniqueFd(int fd) : m_fd(fd) {}
    ~CUniqueFd() { Reset(); }
    CUniqueFd(CUniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    CUniqueFd& operator=(CUniqueFd&& other) noexcept {
        // Without this test, a self-move would close the descriptor and end up holding -1.
        if (this != &other) {
            Reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    CUniqueFd(const CUniqueFd&) = delete;
    CUniqueFd& operator=(const CUniqueFd&) = delete;

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    void Reset() {
        if (m_fd >= 0)
            ::close(m_fd);
        // Makes a repeated Reset(), including the destructor's, skip close().
        m_fd = -1;
    }

  private:
    int m_fd = -1;
};
