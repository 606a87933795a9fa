#include "bench/native/allocation_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

// glibc's own allocator under its internal names: the replacements below
// count a call and hand it on, without calling themselves.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace allocation_counter {
namespace {

constexpr int kRoles = int(Role::Count);
constexpr int kVias = int(Via::Count);

// Plain atomics of static storage: counting must never allocate itself.
std::atomic<std::uint64_t> g_calls[kRoles][kVias];
std::atomic<std::uint64_t> g_bytes[kRoles][kVias];
thread_local Role t_role = Role::Other;

void Note(Via via, std::size_t size) {
    g_calls[int(t_role)][int(via)].fetch_add(1, std::memory_order_relaxed);
    g_bytes[int(t_role)][int(via)].fetch_add(size, std::memory_order_relaxed);
}

void* NewBlock(std::size_t size, std::size_t alignment) {
    Note(Via::New, size);
    if (size == 0)
        size = 1;
    return alignment > alignof(std::max_align_t) ? __libc_memalign(alignment, size)
                                                 : __libc_malloc(size);
}

void* NewOrThrow(std::size_t size, std::size_t alignment) {
    void* block = NewBlock(size, alignment);
    if (!block)
        throw std::bad_alloc();
    return block;
}

} // namespace

void SetThreadRole(Role role) {
    t_role = role;
}

Tally Read(Role role, Via via) {
    return {g_calls[int(role)][int(via)].load(), g_bytes[int(role)][int(via)].load()};
}

void ResetAll() {
    for (int role = 0; role < kRoles; ++role) {
        for (int via = 0; via < kVias; ++via) {
            g_calls[role][via].store(0);
            g_bytes[role][via].store(0);
        }
    }
}

} // namespace allocation_counter

using allocation_counter::NewBlock;
using allocation_counter::NewOrThrow;
using allocation_counter::Note;
using allocation_counter::Via;

extern "C" {

void* malloc(std::size_t size) {
    Note(Via::Malloc, size);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    Note(Via::Malloc, count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
    Note(Via::Malloc, size);
    return __libc_realloc(block, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    Note(Via::Malloc, size);
    return __libc_memalign(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
    Note(Via::Malloc, size);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
    Note(Via::Malloc, size);
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *block = p;
    return 0;
}

} // extern "C"

void* operator new(std::size_t size) {
    return NewOrThrow(size, 0);
}
void* operator new[](std::size_t size) {
    return NewOrThrow(size, 0);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return NewBlock(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return NewBlock(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return NewOrThrow(size, std::size_t(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return NewOrThrow(size, std::size_t(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return NewBlock(size, std::size_t(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return NewBlock(size, std::size_t(alignment));
}

// Every block above comes from glibc's allocator, so free returns it.
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
