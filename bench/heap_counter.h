// Counts the heap a stretch of code holds: the benchmark binary replaces
// malloc, calloc, realloc and free with thin wrappers around the C library's
// own allocator that, while counting is on, keep account of the blocks made.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HeapCount {
    size_t peakBytes;     /* most bytes held at once in blocks made while counting */
    size_t liveBytes;     /* bytes still held when counting stopped */
    uint64_t allocations; /* malloc, calloc and realloc calls that made a block */
    int overflowed;       /* more blocks live at once than the counter tracks */
} HeapCount;

/* Starts counting from nothing held.  Not reentrant; one thread only. */
void heapCountBegin(void);
/* Stops counting and returns the figures. */
HeapCount heapCountEnd(void);

#ifdef __cplusplus
}
#endif
