// The version of the plug-in side: the build's product version text (four decimal numbers
// separated by ".") and its four numbers:
//
//   const plug_common::PluginVersion version = plug_common::GetPluginVersion();
//   version.GetMajor();
//   plug_common::GetPluginVersionText();   // "1.0.0.0", checked by the parser first
//
// GetPluginVersion fails only on a malformed text: not four parts raises exc::runtime_exc_t
// "Failed to parse version string '%1'."; a part that does not begin with a number raises
// util::str_to_long's error; every failure gets the trace line "Unable to get linux plugin
// version". Pure functions of a build-time constant: any thread.
#pragma once

#include <cstdint>
#include <string>

namespace plug_common {

class PluginVersion {
public:
    PluginVersion(int32_t major, int32_t minor, int32_t build, int32_t revision)
        : major_(major), minor_(minor), build_(build), revision_(revision) {}
    int32_t GetMajor() const { return major_; }
    int32_t GetMinor() const { return minor_; }
    int32_t GetBuild() const { return build_; }
    int32_t GetRevision() const { return revision_; }

private:
    int32_t major_;
    int32_t minor_;
    int32_t build_;
    int32_t revision_;
};

// The four numbers of `text`.
PluginVersion GetPluginVersion(const std::string& text);
// Those of the build's product version text.
PluginVersion GetPluginVersion();
// The build's product version text, after GetPluginVersion accepted it (its failure passes).
std::string GetPluginVersionText();

}  // namespace plug_common
