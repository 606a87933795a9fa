/*
 * Backs the same mapping and semaphore classes with Win32 kernel objects, whose names vanish with
 * the last handle, so no owner is tracked. Create and Open store the handle and, for a mapping, a
 * view of the whole object; Close releases both and resets the fields.
 */
#include "queue/named_objects.h"

#include <windows.h>

namespace {

HANDLE AsHandle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

// The size of the region that MapViewOfFile gave us: the mapping's own size,
// rounded up to whole pages.
std::size_t MappedSize(const void* view) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(view, &info, sizeof info) != sizeof info)
        return 0;
    return info.RegionSize;
}

} // namespace

bool CNamedMapping::Create(const char* name, std::uint32_t size) {
    if (m_pView)
        return false;
    HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
    if (!mapping)
        return false;
    // Stored before mapping the view, so that Close can release the handle if a later step fails.
    m_hMapping = reinterpret_cast<std::intptr_t>(mapping);
    m_pView = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
    // The rounding can make this larger than the size asked for: with 4096-byte pages, 70000 bytes
    // give 73728.
    m_cbView = m_pView ? MappedSize(m_pView) : 0;
    if (!m_pView || m_cbView == 0) {
        Close();
        return false;
    }
    return true;
}

bool CNamedMapping::Open(const char* name) {
    if (m_pView)
        return false;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, TRUE, name);
    if (!mapping)
        return false;
    m_hMapping = reinterpret_cast<std::intptr_t>(mapping);
    m_pView = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
    m_cbView = m_pView ? MappedSize(m_pView) : 0;
    if (!m_pView || m_cbView == 0) {
        Close();
        return false;
    }
    return true;
}

void CNamedMapping::Close() {
    if (m_pView)
        UnmapViewOfFile(m_pView);
    if (m_hMapping != -1)
        CloseHandle(AsHandle(m_hMapping));
    m_pView = nullptr;
    m_cbView = 0;
    m_hMapping = -1;
}

bool CNamedSemaphore::Create(const char* name) {
    if (m_handle)
        return false;
    // Starts free, with a maximum of 1, so a surplus Release fails and leaves the count alone. For
    // an existing semaphore both numbers are ignored.
    m_handle = CreateSemaphoreA(nullptr, 1, 1, name);
    return m_handle != nullptr;
}

bool CNamedSemaphore::Open(const char* name) {
    if (m_handle)
        return false;
    m_handle = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, TRUE, name);
    return m_handle != nullptr;
}

void CNamedSemaphore::Close() {
    if (m_handle)
        CloseHandle(m_handle);
    m_handle = nullptr;
}

CNamedSemaphore::WaitResult CNamedSemaphore::Wait(unsigned milliseconds) {
    if (!m_handle)
        return WaitResult::Failed;
    // The timeout is relative here, and 0 polls without blocking.
    switch (WaitForSingleObject(m_handle, milliseconds)) {
    case WAIT_OBJECT_0:
        return WaitResult::Acquired;
    case WAIT_TIMEOUT:
        return WaitResult::TimedOut;
    default:
        return WaitResult::Failed;
    }
}

void CNamedSemaphore::Release() {
    if (m_handle)
        ReleaseSemaphore(m_handle, 1, nullptr);
}
