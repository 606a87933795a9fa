/*
 * Backs named shared memory and a named semaphore with shm_open, mmap and sem_open. Create first
 * tries to make the object exclusively and falls back to attaching when the name is taken, while
 * Open only attaches. Success stores a view or handle that blocks another Create or Open until
 * Close, which resets the fields so that a repeated call does nothing.
 */
#include "queue/named_objects.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// POSIX names live until unlinked, where Windows discards an object with its
// last handle. The object that created a name unlinks it when it closes; those
// still attached keep using what they have, which is close enough for the
// native tests, fuzzers and benchmarks this backend exists for.

namespace {

bool PosixName(char (&out)[260], const char* name) {
    // snprintf returns the length it wanted to write, so a cut-off name shows as n >= 260. With
    // the slash and the terminator, a name may have at most 258 characters.
    int n = std::snprintf(out, sizeof out, "/%s", name);
    return n > 0 && static_cast<std::size_t>(n) < sizeof out;
}

std::size_t DescriptorSize(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size <= 0)
        return 0;
    return static_cast<std::size_t>(st.st_size);
}

} // namespace

bool CNamedMapping::Create(const char* name, std::uint32_t size) {
    // The view is tested first because PosixName overwrites m_szName, which Close still needs for
    // unlinking.
    if (m_pView || !PosixName(m_szName, name))
        return false;
    int fd = shm_open(m_szName, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        // Set before sizing, so that Close also unlinks the name if ftruncate fails. Otherwise an
        // empty object would stay behind and make later calls for that name fail.
        m_bOwner = true;
        if (ftruncate(fd, size) != 0) {
            m_hMapping = fd;
            Close();
            return false;
        }
    } else if (errno == EEXIST) {
        fd = shm_open(m_szName, O_RDWR, 0600);
    }
    if (fd < 0)
        return false;
    m_hMapping = fd;
    // An existing object keeps its own size, so the length comes from the descriptor and not from
    // the argument. Size 0 counts as failure, since mmap rejects an empty length.
    m_cbView = DescriptorSize(fd);
    void* view =
        m_cbView ? mmap(nullptr, m_cbView, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (view == MAP_FAILED) {
        Close();
        return false;
    }
    m_pView = view;
    return true;
}

bool CNamedMapping::Open(const char* name) {
    if (m_pView || !PosixName(m_szName, name))
        return false;
    int fd = shm_open(m_szName, O_RDWR, 0600);
    if (fd < 0)
        return false;
    m_hMapping = fd;
    m_cbView = DescriptorSize(fd);
    void* view =
        m_cbView ? mmap(nullptr, m_cbView, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (view == MAP_FAILED) {
        Close();
        return false;
    }
    m_pView = view;
    return true;
}

void CNamedMapping::Close() {
    if (m_pView)
        munmap(m_pView, m_cbView);
    if (m_hMapping != -1)
        close(static_cast<int>(m_hMapping));
    if (m_bOwner)
        shm_unlink(m_szName);
    m_pView = nullptr;
    m_cbView = 0;
    m_hMapping = -1;
    m_bOwner = false;
}

bool CNamedSemaphore::Create(const char* name) {
    if (m_handle || !PosixName(m_szName, name))
        return false;
    // The count starts at 1, so the first Wait succeeds at once. An existing semaphore keeps its
    // current count.
    sem_t* sem = sem_open(m_szName, O_CREAT | O_EXCL, 0600, 1);
    if (sem != SEM_FAILED)
        m_bOwner = true;
    else if (errno == EEXIST)
        sem = sem_open(m_szName, 0);
    if (sem == SEM_FAILED)
        return false;
    m_handle = sem;
    return true;
}

bool CNamedSemaphore::Open(const char* name) {
    if (m_handle || !PosixName(m_szName, name))
        return false;
    sem_t* sem = sem_open(m_szName, 0);
    if (sem == SEM_FAILED)
        return false;
    m_handle = sem;
    return true;
}

void CNamedSemaphore::Close() {
    if (m_handle)
        sem_close(static_cast<sem_t*>(m_handle));
    if (m_bOwner)
        sem_unlink(m_szName);
    m_handle = nullptr;
    m_bOwner = false;
}

CNamedSemaphore::WaitResult CNamedSemaphore::Wait(unsigned milliseconds) {
    if (!m_handle)
        return WaitResult::Failed;
    // sem_timedwait takes an absolute time and rejects nanoseconds of a full second or more, hence
    // the carry: 1500 ms from 10.7 s gives 11 s and 1200000000 ns, which becomes 12.2 s.
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += long(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (sem_timedwait(static_cast<sem_t*>(m_handle), &deadline) == 0)
            return WaitResult::Acquired;
        if (errno == ETIMEDOUT)
            return WaitResult::TimedOut;
        // A signal only restarts the wait; the deadline is absolute, so interruptions don't
        // lengthen it.
        if (errno != EINTR)
            return WaitResult::Failed;
    }
}

void CNamedSemaphore::Release() {
    if (m_handle)
        sem_post(static_cast<sem_t*>(m_handle));
}
