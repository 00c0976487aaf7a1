// The replaced allocation functions behind allocation_counter.h.
#include "support/allocation_counter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "support/robustness.h"

namespace velk_test {
// Each allocating function here calls NoteAllocation and then forwards to glibc's own allocator. A
// request is counted even if it fails, and releases are not counted. AllocationsDuring zeroes the
// total, raises the flag around its body and reads the total afterwards. Flag and total are shared
// by the whole process, so allocations made by other threads meanwhile count too.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
bool AllocationCounterInstalled() { return !VELK_TEST_SANITIZED; }
}  // namespace velk_test

using velk_test::g_allocations;
using velk_test::g_counting;

#if !VELK_TEST_SANITIZED

namespace {
void NoteAllocation() {
  // Relaxed order is enough because the increment itself is atomic and no other data is handed
  // over through it.
  if (g_counting.load(std::memory_order_relaxed)) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
  }
}
}  // namespace

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size) {
  NoteAllocation();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  NoteAllocation();
  return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
  // Counts one request per call, even when the block shrinks or stays in place.
  NoteAllocation();
  return __libc_realloc(block, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  NoteAllocation();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  NoteAllocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  NoteAllocation();
  void* p = __libc_memalign(alignment, size);
  // Failure is reported by the return value, and the caller's pointer is left untouched.
  if (p == nullptr) return ENOMEM;
  *block = p;
  return 0;
}
void free(void* block) { __libc_free(block); }
}  // extern "C"

namespace {
void* CountedNew(std::size_t size) {
  NoteAllocation();
  // Calls __libc_malloc rather than malloc, so one new counts once and not twice. A size of 0
  // becomes 1, because operator new must return a non-null pointer on success.
  void* p = __libc_malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
}  // namespace

void* operator new(std::size_t size) { return CountedNew(size); }
void* operator new[](std::size_t size) { return CountedNew(size); }
// Does not go through CountedNew, whose bad_alloc would terminate the program under noexcept;
// failure returns null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  NoteAllocation();
  return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  NoteAllocation();
  return __libc_malloc(size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept { __libc_free(block); }
void operator delete[](void* block) noexcept { __libc_free(block); }
void operator delete(void* block, std::size_t) noexcept { __libc_free(block); }
void operator delete[](void* block, std::size_t) noexcept { __libc_free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { __libc_free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { __libc_free(block); }

#endif  // !VELK_TEST_SANITIZED
