#pragma once

// What a test program needs to stand in front of the C library's allocator: whether it may (not
// under a sanitizer, which replaces malloc itself, and only with glibc, which keeps its own
// allocator under names of its own), and those names.

#if defined(__has_feature)
# if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#  define KELMSFOLD_UNDER_SANITIZER 1
# endif
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
# define KELMSFOLD_UNDER_SANITIZER 1
#endif

#if defined(__linux__) && defined(__GLIBC__) && ! defined(KELMSFOLD_UNDER_SANITIZER)
# define KELMSFOLD_CAN_REPLACE_ALLOCATOR 1

# include <cstddef>

// glibc's own allocator under the names it keeps for programs that replace the public ones
// (reserved names, but glibc's own).
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C"
{
    void* __libc_malloc (size_t size);
    void* __libc_calloc (size_t count, size_t size);
    void* __libc_realloc (void* pointer, size_t size);
    void* __libc_memalign (size_t alignment, size_t size);
    void __libc_free (void* pointer);
}
// NOLINTEND(bugprone-reserved-identifier)
#endif
