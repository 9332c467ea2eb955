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

// The malloc settings of the service process, measured with kavor_bench_tpx_load (resident
// memory at the start and after six runs of 200 clients, calls/s; README, "Benchmarks"). Each
// connection runs on a thread of its own and holds a 1 MiB buffer.
//
// The most malloc arenas. glibc gives each thread that allocates while the others do an arena of
// its own (up to eight per core) that keeps what the thread freed: without the cap the process
// went from 19 to 236-266 MiB, with the trim once a second alone to 147-174 MiB, with the cap
// alone to 139-166 MiB.
constexpr int kServiceMallocArenas = 8;
// Blocks of this size and above (a session's buffer) are mappings of their own, given back to
// the system when freed; this is what brings the memory back. glibc's own starting value, kept
// fixed: glibc would raise it to the largest mapped block freed (and the trim threshold to twice
// that), and from then on take the buffers from the heaps, whose memory the trim does not all
// give back: with the thresholds moved by glibc or fixed at 2 MiB (trim threshold 2 or 4 MiB)
// the process stayed up to 82 MiB above its start. The cost: an mmap, 256 page faults and a
// munmap per buffer (1,000 buffers: 1.81 s against 0.16 s from the heap); with 20 calls per
// session about a fifth fewer calls/s than without the cap at 8 clients, two fifths at 32.
constexpr int kServiceMmapThreshold = 128 * 1024;

// Caps glibc's malloc arenas of the process at kServiceMallocArenas and fixes its mmap
// threshold at kServiceMmapThreshold (which fixes its trim threshold at 128 KiB too). Call it
// before a second thread allocates: glibc fixes its own arena limit once the process has more
// than eight arenas.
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
