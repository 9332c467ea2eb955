// The fixed texts that identify the build. Each call returns a new string; the values are
// constants of the build.
#pragma once

#include <string>

namespace util {

// Four decimal numbers joined by full stops, e.g. "1.0.0.0": the one version text of the system.
std::string get_product_version();

// "\"Build <product version>\"", the quotes being part of the text.
std::string get_build_string();

// "standard".
std::string get_build_edition();

// "HqsAgent".
std::string get_component_kind();

}  // namespace util
