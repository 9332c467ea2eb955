#include "plugin/config/backup_job_compression.h"

#include <utility>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/string_ops.h"

namespace plug_common {

namespace {

using BackupJobCompression::type;

// In the order names are tried when read; the first of a value is its name.
const std::pair<const char*, type> kNames[] = {
    {"NoCompression", BackupJobCompression::NoCompression},
    {"Rle", BackupJobCompression::Rle},
    {"Lz4", BackupJobCompression::Lz4},
    {"Zstd3", BackupJobCompression::Zstd3},
    {"ZlibLow", BackupJobCompression::Zstd3},
    {"Zstd9", BackupJobCompression::Zstd9},
    {"ZlibHigh", BackupJobCompression::Zstd9},
};

const std::pair<const char*, type> kLevels[] = {
    {"0", BackupJobCompression::NoCompression}, {"1", BackupJobCompression::Rle},
    {"2", BackupJobCompression::Lz4},           {"3", BackupJobCompression::Zstd3},
    {"4", BackupJobCompression::Zstd9},
};

}  // namespace

std::string CompressionTypeToString(type value) {
    for (const auto& name : kNames) {
        if (name.second == value) {
            return name.first;
        }
    }
    throw exc::runtime_exc_t("Unable to convert BackupJobCompression::type [%1] to string.",
                             static_cast<int>(value));
}

type CompressionTypeFromString(const std::string& text) {
    const std::string lowered = util::str_to_lower(text);
    for (const auto& name : kNames) {
        if (util::str_to_lower(name.first) == lowered) {
            return name.second;
        }
    }
    throw exc::runtime_exc_t("Unable to convert string [%1] to BackupJobCompression::type.", text);
}

type CompressionTypeFromLevelString(const std::string& text) {
    for (const auto& level : kLevels) {
        if (text == level.first) {
            return level.second;
        }
    }
    throw exc::runtime_exc_t("Unable to convert level string [%1] to BackupJobCompression::type.", text);
}

type CompressionTypeFromInt(int value) {
    return static_cast<type>(value);
}

std::vector<std::string> GetCompressionTypeNames() {
    std::vector<std::string> names;
    for (const auto& value :
         {BackupJobCompression::NoCompression, BackupJobCompression::Rle, BackupJobCompression::Lz4,
          BackupJobCompression::Zstd3, BackupJobCompression::Zstd9}) {
        names.push_back(CompressionTypeToString(value));
    }
    return names;
}

std::vector<std::string> GetCompressionLevelNames() {
    std::vector<std::string> levels;
    for (const auto& level : kLevels) {
        levels.emplace_back(level.first);
    }
    return levels;
}

}  // namespace plug_common
