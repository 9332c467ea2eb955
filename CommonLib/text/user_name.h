// The login name of the process's effective or real user, from the password database.
//
//   util::get_effective_user_name();   // "root" after the service switched no user yet
//
// Safe in any thread (getpwuid_r into a buffer per call). No fallback to another source of
// names: a user id without an entry is an error.
#pragma once

#include <string>

#include <sys/types.h>

namespace util {

// The name of geteuid() (`effective`) or getuid(), as get_user_name_of_uid.
std::string get_user_name(bool effective);
std::string get_effective_user_name();
std::string get_real_user_name();

// The password-database name of `uid`, unchanged (an entry with an empty name gives "").
// No entry: posix::errno_exc_t with the lookup's errno and the message line
// "Unable to call getpwuid for uid [%1]"; an entry without a name: exc::runtime_exc_t
// "Error empty user name for uid [%1]" (%1 = the uid in decimal).
std::string get_user_name_of_uid(uid_t uid);

}  // namespace util
