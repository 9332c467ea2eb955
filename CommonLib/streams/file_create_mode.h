// EFileCreateMode: how a file device factory (file_factory.h) treats the file it is asked for:
//
//   factory.create_file_dev(path, false, ECreateAlways, params);   // a fresh file
//   EFileCreateMode_to_string(ECreateAlways);                      // "ECreateAlways"
#pragma once

#include <cstdint>
#include <string>

enum EFileCreateMode : int32_t {
    // Open the file; a read-write factory creates it when it is missing.
    EOpenExisting = 1,
    // Open the file, creating it when it is missing.
    EOpenAlways = 2,
    // Replace an existing file by a new one.
    ECreateAlways = 3,
    // Create the file; an existing one is an error.
    ECreateNew = 4,
};

// The enumerator's name ("EOpenExisting", ...); any other value gives "EFileCreateMode: " and
// the value in decimal.
std::string EFileCreateMode_to_string(int32_t mode);
