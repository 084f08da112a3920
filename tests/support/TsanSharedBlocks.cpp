// Linked into every test program of the ThreadSanitizer build: the ordering that the system's Qt
// gives a shared value's free, which the checker cannot see.
//
// Qt shares strings, lists, byte arrays and DOM nodes between threads by a reference count at the
// start of the shared block: each holder drops its reference with an atomic decrement, and the one
// that brings it to zero frees the block, ordered after every other holder's decrement by that same
// atomic. Where the last decrement runs inside one of the system's Qt libraries (not built with the
// checker), the checker sees the free but not the decrement before it, and takes another thread's
// earlier decrement (made in our code, seen) for a race with the free. A suppression cannot name
// these: the free may be reached from Qt by tail calls only, so that no Qt frame shows in the report.
//
// So before a block is freed, the freeing thread acquires what was released at the block's first
// word, as the reference count's own decrement would. Only atomic operations and locks on that word
// ever released anything there, so a free still races with every plain access the checker saw, and
// with anything else of the other thread not ordered before its release.
#include <sanitizer/tsan_interface.h>

extern "C" void __sanitizer_free_hook(const volatile void *ptr)
{
    __tsan_acquire(const_cast<void *>(ptr));
}
