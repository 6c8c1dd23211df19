// Replaces the C library's malloc family in the benchmark binary.  Every call
// is passed to glibc's allocator (__libc_malloc and friends); while counting
// is on, the blocks made are recorded with their requested sizes so that the
// peak of bytes held can be reported.  Blocks made before counting began are
// not counted, and neither is their release.
#include "heap_counter.h"

extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *block, size_t size);
extern void __libc_free(void *block);

enum { kMaxTracked = 8192 };

typedef struct Tracked {
    void *block;
    size_t bytes;
} Tracked;

static Tracked tracked[kMaxTracked];
static size_t trackedCount;
static int counting;
static HeapCount figures;

static void track(void *block, size_t bytes) {
    if (trackedCount == kMaxTracked) {
        figures.overflowed = 1;
        return;
    }
    tracked[trackedCount].block = block;
    tracked[trackedCount].bytes = bytes;
    ++trackedCount;
    ++figures.allocations;
    figures.liveBytes += bytes;
    if (figures.liveBytes > figures.peakBytes) figures.peakBytes = figures.liveBytes;
}

static void untrack(void *block) {
    for (size_t i = trackedCount; i-- > 0;) {
        if (tracked[i].block == block) {
            figures.liveBytes -= tracked[i].bytes;
            tracked[i] = tracked[--trackedCount];
            return;
        }
    }
}

void heapCountBegin(void) {
    trackedCount = 0;
    figures.peakBytes = 0;
    figures.liveBytes = 0;
    figures.allocations = 0;
    figures.overflowed = 0;
    counting = 1;
}

HeapCount heapCountEnd(void) {
    counting = 0;
    return figures;
}

void *malloc(size_t size) {
    void *block = __libc_malloc(size);
    if (counting && block) track(block, size);
    return block;
}

void *calloc(size_t count, size_t size) {
    void *block = __libc_calloc(count, size);
    if (counting && block) track(block, count * size);
    return block;
}

void *realloc(void *block, size_t size) {
    if (!counting) return __libc_realloc(block, size);
    void *moved = __libc_realloc(block, size);
    if (moved || size == 0) {
        if (block) untrack(block);
        if (moved) track(moved, size);
    }
    return moved;
}

void free(void *block) {
    if (counting && block) untrack(block);
    __libc_free(block);
}
