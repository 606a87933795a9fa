#pragma once

// The ring's only contact with the operating system: a named shared memory
// mapping and a named semaphore used as a mutex across processes. One backend
// per platform implements these (named_objects_win32.cpp ships; the POSIX one
// serves the native build).

#include <cstddef>
#include <cstdint>

class CNamedMapping {
  public:
    CNamedMapping() = default;
    ~CNamedMapping() { Close(); }
    CNamedMapping(const CNamedMapping&) = delete;
    CNamedMapping& operator=(const CNamedMapping&) = delete;

    // Creates the mapping, or attaches to an existing one of that name, which
    // keeps the size it was created with. Maps the whole of it.
    bool Create(const char* name, std::uint32_t size);
    // Attaches to an existing mapping and maps the whole of it.
    bool Open(const char* name);
    void Close();

    void* View() const { return m_pView; }
    // Bytes actually mapped, which may be more than were asked for, never less
    // than the mapping holds.
    std::size_t Size() const { return m_cbView; }

  private:
    void* m_pView = nullptr;
    std::size_t m_cbView = 0;
    std::intptr_t m_hMapping = -1; // HANDLE on Windows, descriptor on POSIX
    bool m_bOwner = false;         // POSIX: this object created the name
    char m_szName[260] = {};
};

class CNamedSemaphore {
  public:
    CNamedSemaphore() = default;
    ~CNamedSemaphore() { Close(); }
    CNamedSemaphore(const CNamedSemaphore&) = delete;
    CNamedSemaphore& operator=(const CNamedSemaphore&) = delete;

    // Initial count 1, maximum 1.
    bool Create(const char* name);
    bool Open(const char* name);
    void Close();

    enum class WaitResult { Acquired, TimedOut, Failed };
    // Failed when the semaphore is not open or the wait itself fails.
    WaitResult Wait(unsigned milliseconds);
    void Release();

  private:
    void* m_handle = nullptr; // HANDLE on Windows, sem_t* on POSIX
    bool m_bOwner = false;
    char m_szName[260] = {};
};
