// How a process finds its own files: the running executable through "/proc/self/exe", and the
// executable or shared object that holds the running code (dladdr), from which the OpenSSL
// set-up derives its provider paths:
//
//   lin::get_self_exe_path();   // "/opt/kavor/tpx/kavortpx"
//   lin::get_module_path();     // the same for code linked into the program
//
// No state; safe in any thread.
#pragma once

#include <string>

namespace lin {

// The target of "/proc/self/exe"; "/proc/self/exe" itself when that is missing or no link.
// Other file-system errors raise boost::filesystem::filesystem_error.
std::string get_self_exe_path();
// The same converted to wide text with the current locale (util::mb_to_wide).
std::wstring get_self_exe_path_w();

// The resolved path of the file holding this function's code. dladdr failing raises
// posix::errno_exc_t "Failed to get current binary path"; no file name raises
// exc::runtime_exc_t "Retrieved empty module path". When the name cannot be resolved, the first
// mapping of the process whose path ends with the name's last component (ignoring case), else
// the name itself when absolute, else get_self_exe_path().
std::string get_module_path();

}  // namespace lin
