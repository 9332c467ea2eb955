// The service process of kavortpx (service-process "<r>:<w>", started by the supervisor): it
// opens the certificate store and the database, switches to ServiceUserName, starts the task
// scheduler, brings the database in line with ZFS, serves until a stop request (SIGINT, SIGTERM,
// SIGHUP), giving the free memory of ended connections back once a round of its wait, and tells
// the supervisor that it stopped normally:
//
//   CServiceApplication::RunServiceProcessCommand   // log, pid file "/var/run/kavortpx.pid"
//     RunServiceProcess(application)                // start-up, main wait, shutdown; 0
//       ... "KavorTpx process stopping..."
//       SendNotification(OpenSupervisorChannel(application, "service-process"), true);
//
// Any start-up failure passes to the caller (exit code 1 through tpx_main, no notification). The
// channel is opened only after the main wait: a malformed value fails at shutdown. Main thread.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"

class CServiceApplication;

// The malloc settings of the service process, measured with kavor_bench_tpx_load (README,
// "Benchmarks": resident memory at the start and after six runs of 200 clients among 24 runs,
// calls/s and the service's CPU time per call, interleaved runs beside glibc's defaults). Each
// connection runs on a thread of its own and holds a 1 MiB write cache (only the pages its frames
// reach are touched) and smaller blocks.
//
// The most malloc arenas. glibc gives each thread that allocates while the others do an arena of
// its own (up to eight per core, 120 on the measuring machine), and each arena keeps memory that
// its threads freed: with glibc's defaults the service went from 19 to 57-65 MiB, with the trim
// once a second alone to 43-49 MiB. The fewer arenas, the less stays after the trim, and the more
// threads wait for one another's arena: 8 arenas kept it within 4 MiB of its start but cost a
// third of the calls/s at 8 clients and two fifths at 32 with 20 calls a session, 16 arenas 5-6
// MiB and up to three tenths at 32 clients, 32 arenas 6-8 MiB and no calls/s at 1 to 32 clients
// beyond the runs' scatter (under a tenth more CPU time per call at 200), 64 arenas 14-15 MiB.
// glibc's own mmap and trim thresholds stay: it maps a block of 128 KiB and more on its own only
// until the first such free, then takes the caches from the heaps, and the trim gives their pages
// back (a threshold fixed at 128 KiB mapped every cache anew, an mmap and a munmap a session, and
// left 11-14 MiB).
constexpr int kServiceMallocArenas = 32;

// Caps glibc's malloc arenas of the process at kServiceMallocArenas. Call it before a second
// thread allocates: glibc fixes its own arena limit once the process has more than eight arenas.
void ConfigureMalloc();

// Gives the free pages of every malloc arena back to the system (malloc_trim): well under a
// millisecond on an idle service, up to about 15 ms right after 200 clients on a loaded machine.
void ReleaseFreeMemory();

// The start-up, the main wait in 1000 ms rounds on the stop request and the shutdown; returns 0.
// A stop request made during the start-up ends the first round of the wait.
int RunServiceProcess(CServiceApplication& application);

// The pipe pair back to the supervisor named by the option `option` of the parsed command line,
// "<read fd>:<write fd>", as a device that owns both descriptors. Anything but two parts
// separated by ":": exc::runtime_exc_t "Invalid tokens length."; a part that is not a number
// fails with the integer parser's error.
boost::shared_ptr<io::io_dev_t> OpenSupervisorChannel(const CServiceApplication& application,
                                                      const std::string& option);

// Writes the notification: 1 for true, 0 for false, as a 32-bit integer in host byte order, then
// logs "Notification [true|false] was sent". A device that takes fewer bytes:
// exc::runtime_exc_t "Failed to write value to the binary stream: written less bytes (%1) than
// expected (4).". A write to a closed pipe fails with the device's error (EPIPE).
void SendNotification(const boost::shared_ptr<io::io_dev_t>& channel, bool value);
