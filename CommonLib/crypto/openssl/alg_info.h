// crypto::CAlgInfo: what the cipher contexts know of a symmetric algorithm, a fixed function of
// its id (the key set algorithm code):
//
//   id 0      "AES 256 (CBC mode)"   block 16, IV 16, key 32 bytes
//   any other "Unknown"              block, IV and key sizes -1
//
// Immutable; shared freely between threads.
#pragma once

#include <cstdint>
#include <string>

namespace crypto {

class CAlgInfo {
public:
    explicit CAlgInfo(int id) : id_(id) {}

    int GetId() const { return id_; }
    std::string GetName() const;
    // Sizes in bytes; -1 for an unknown id.
    int GetBlockSize() const;
    int GetIvSize() const;
    int GetKeySize() const;

private:
    int32_t id_;
};

}  // namespace crypto
