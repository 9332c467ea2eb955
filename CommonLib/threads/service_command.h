// RunServiceCommand: one step of installing or controlling the service through the system's
// service-management tools, bracketed by a scoped trace in the general log section:
//
//   RunServiceCommand("/usr/bin/systemctl", {"start", "kavortpx"}, "Starting service");
//   // "Starting service" ... "Starting service ok." (or " Failed." and the exception)
//
// Runs the program with posix::execute_command (execute_command.h), so it waits for it and
// raises on any failure or exit code other than 0; the same thread rules apply.
#pragma once

#include <string>
#include <vector>

void RunServiceCommand(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& description);
