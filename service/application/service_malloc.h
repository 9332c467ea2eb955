// The malloc settings of the service process and the trim its main wait runs once a second.
// Apart from the rest of the process so that their tests can be built without the sanitizers,
// whose allocator takes the place of glibc's malloc.
#pragma once

// The malloc settings of the service process, measured with kavor_bench_tpx_load
// (docs/benchmarks.md, "The service's malloc settings": resident memory at the start and after
// six runs of 200 clients among 24 runs, calls/s and the service's CPU time per call, interleaved
// runs beside glibc's defaults). Each connection runs on a thread of its own and holds a 1 MiB
// write cache (only the pages its frames reach are touched) and smaller blocks.
//
// The most malloc arenas. glibc gives each new thread that allocates an arena of its own while
// the process has fewer than its limit (eight per core, 120 on the measuring machine; a thread
// that ends hands its arena to the next), and threads beyond it share the arenas there are. Each
// arena keeps memory that its threads freed: with glibc's defaults the service went from 19 to
// 57-65 MiB, with the trim once a second alone to 43-49 MiB. The fewer arenas, the less stays
// after the trim, and the more threads wait for one another's arena: 8 arenas kept it within 5
// MiB of its start but cost a third of the calls/s at 8 clients and two fifths at 32 with 20
// calls a session, 16 arenas 5-6 MiB and up to three tenths at 32 clients, 32 arenas 6-8 MiB and
// no calls/s at 1 to 32 clients beyond the runs' scatter (under a tenth more CPU time per call at
// 200), 64 arenas 14-15 MiB. glibc's own mmap and trim thresholds stay: it maps a block of 128
// KiB and more on its own only until the first such free, then takes the caches from the heaps,
// and the trim gives their pages back (a threshold fixed at 128 KiB mapped every cache anew, an
// mmap and a munmap a session, and left 11-14 MiB).
constexpr int kServiceMallocArenas = 32;

// Caps glibc's malloc arenas of the process at kServiceMallocArenas. Call it before a second
// thread allocates: glibc fixes its own arena limit once the process has more than eight arenas.
void ConfigureMalloc();

// Gives the free pages of every malloc arena back to the system (malloc_trim): well under a
// millisecond on an idle service, up to about 15 ms right after 200 clients on a loaded machine.
void ReleaseFreeMemory();
