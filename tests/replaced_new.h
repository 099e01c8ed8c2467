#ifndef DOMAIN_TESTS_REPLACED_NEW_H
#define DOMAIN_TESTS_REPLACED_NEW_H

// The global allocation functions of a test binary or shim, replaced by
// ones that take their memory from plantedAllocate, which the one source
// file that includes this header defines: it throws std::bad_alloc where it
// plants a failure. Every allocation goes through it, the standard
// library's own included.

#include <cstddef>
#include <cstdlib>
#include <new>

void* plantedAllocate(std::size_t n);

void* operator new(std::size_t n) { return plantedAllocate(n); }
void* operator new[](std::size_t n) { return plantedAllocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return plantedAllocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

#endif
