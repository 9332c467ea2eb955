/*
 * Limits glibc's malloc arenas and returns freed pages to the system.
 */
#include "service/application/service_malloc.h"

#include <malloc.h>

void ConfigureMalloc() {
    ::mallopt(M_ARENA_MAX, kServiceMallocArenas);
}

void ReleaseFreeMemory() {
    ::malloc_trim(0);
}
