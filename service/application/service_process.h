// The service process of kavortpx (service-process "<r>:<w>", started by the supervisor): it
// opens the certificate store and the database, switches to ServiceUserName, starts the task
// scheduler, brings the database in line with ZFS, serves until a stop request (SIGINT, SIGTERM,
// SIGHUP), giving the free memory of ended connections back once a round of its wait, and tells
// the supervisor that it stopped normally:
//
//   CServiceApplication::RunServiceProcessCommand   // log, pid file "/var/run/kavortpx.pid"
//     RunServiceProcess(application)                // start-up, main wait, shutdown; 0
//       ... "MTL server: is up and running", READY=1 to a service manager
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

// The start-up, the main wait in 1000 ms rounds on the stop request and the shutdown; returns 0.
// A stop request made during the start-up ends the first round of the wait.
int RunServiceProcess(CServiceApplication& application);

// Type=notify: tells a service manager that started the service (through $NOTIFY_SOCKET; the
// systemd unit, or start-service for the init script) that it serves: "READY=1", logged as "The
// service manager was told that the service serves (READY=1)". The log's records so far are in
// its file before the message goes (the manager reports the start at once). Without a manager
// nothing is sent;
// a failed send is logged as an error, and the service serves on.
void TellServiceManagerReady();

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
