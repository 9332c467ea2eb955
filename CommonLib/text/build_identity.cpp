#include "CommonLib/text/build_identity.h"

#ifndef KAVOR_VERSION_TEXT
#error "KAVOR_VERSION_TEXT is set by the build"
#endif

namespace util {
namespace {

constexpr const char kProductVersion[] = KAVOR_VERSION_TEXT;

}  // namespace

std::string get_product_version() {
    return kProductVersion;
}

std::string get_build_string() {
    return std::string("\"Build ") + kProductVersion + "\"";
}

std::string get_build_edition() {
    return "standard";
}

std::string get_component_kind() {
    return "HqsAgent";
}

}  // namespace util
