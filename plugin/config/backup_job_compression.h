// plug_common::BackupJobCompression::type: the traffic and backup compression of the plug-in
// configuration (the keys "compression" and "trafficCompression"), stored by name:
//
//   plug_common::CompressionTypeFromString("ZLIBLOW");               // Zstd3 (6)
//   plug_common::CompressionTypeToString(BackupJobCompression::Zstd3); // "Zstd3"
//
// Values and names: 0 "NoCompression", 1 "Rle", 5 "Lz4", 6 "Zstd3" (also read from "ZlibLow"),
// 9 "Zstd9" (also read from "ZlibHigh"); the level strings "0" to "4" stand for them in that
// order. 2, 3, 4, 7 and 8 have no name. Pure; any thread.
#pragma once

#include <string>
#include <vector>

namespace plug_common {

namespace BackupJobCompression {

enum type : int { NoCompression = 0, Rle = 1, Lz4 = 5, Zstd3 = 6, Zstd9 = 9 };

}  // namespace BackupJobCompression

// The name; a value without one throws exc::runtime_exc_t "Unable to convert
// BackupJobCompression::type [%1] to string." (the value in decimal).
std::string CompressionTypeToString(BackupJobCompression::type type);
// The value of the name (also "ZlibLow", "ZlibHigh"), ignoring ASCII case; none throws
// exc::runtime_exc_t "Unable to convert string [%1] to BackupJobCompression::type.".
BackupJobCompression::type CompressionTypeFromString(const std::string& text);
// "0" to "4" give 0, 1, 5, 6, 9; anything else throws exc::runtime_exc_t "Unable to convert level
// string [%1] to BackupJobCompression::type.".
BackupJobCompression::type CompressionTypeFromLevelString(const std::string& text);
// The number as a type, unchecked.
BackupJobCompression::type CompressionTypeFromInt(int value);

// "NoCompression", "Rle", "Lz4", "Zstd3", "Zstd9".
std::vector<std::string> GetCompressionTypeNames();
// "0", "1", "2", "3", "4".
std::vector<std::string> GetCompressionLevelNames();

}  // namespace plug_common
