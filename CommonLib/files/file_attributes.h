// CFileAttributes: the 32-bit word of Windows file-attribute bits that the file metadata record
// carries for peers that have them; nothing on Linux fills it.
//
//   CFileAttributes attributes(0x21);          // read-only and archive
//   attributes.Remove(CFileAttributes::kReadOnly);
//   attributes.IsArchive();                    // true
//
// A plain value without locks.
#pragma once

#include <cstdint>

namespace io {
class io_dev_redirector_t;
}  // namespace io

class CFileAttributes {
public:
    static constexpr uint32_t kReadOnly = 0x1;
    static constexpr uint32_t kHidden = 0x2;
    static constexpr uint32_t kSystem = 0x4;
    static constexpr uint32_t kDirectory = 0x10;
    static constexpr uint32_t kArchive = 0x20;
    static constexpr uint32_t kNormal = 0x80;
    static constexpr uint32_t kTemporary = 0x100;
    static constexpr uint32_t kReparsePoint = 0x400;
    static constexpr uint32_t kOffline = 0x1000;
    static constexpr uint32_t kNotContentIndexed = 0x2000;
    static constexpr uint32_t kEncrypted = 0x4000;
    // Every bit above.
    static constexpr uint32_t kKnownMask = 0x75b7;

    // The word 0.
    CFileAttributes() = default;
    // The known bits of `word`; the others are dropped.
    explicit CFileAttributes(uint32_t word) : word_(word & kKnownMask) {}

    void Clear() { word_ = 0; }
    // Stores the word as given, unknown bits included.
    void Set(uint32_t word) { word_ = word; }
    uint32_t Get() const { return word_; }
    void Add(uint32_t bits) { word_ |= bits; }
    void Remove(uint32_t bits) { word_ &= ~bits; }
    uint32_t GetKnown() const { return word_ & kKnownMask; }

    bool IsReadOnly() const { return Has(kReadOnly); }
    bool IsHidden() const { return Has(kHidden); }
    bool IsSystem() const { return Has(kSystem); }
    bool IsDirectory() const { return Has(kDirectory); }
    bool IsArchive() const { return Has(kArchive); }
    bool IsNormal() const { return Has(kNormal); }
    bool IsTemporary() const { return Has(kTemporary); }
    bool IsReparsePoint() const { return Has(kReparsePoint); }
    bool IsOffline() const { return Has(kOffline); }
    bool IsNotContentIndexed() const { return Has(kNotContentIndexed); }
    bool IsEncrypted() const { return Has(kEncrypted); }

    // The word as one little-endian u32, one write of the stream: fewer than 4 bytes taken raise
    // exc::runtime_exc_t "Failed to write value to the binary stream: written less bytes (%1)
    // than expected (%2)."; every failure gets the message line "CFileAttributes::Serialize:
    // Can't serialize data.".
    void Serialize(io::io_dev_redirector_t& stream) const;
    // Reads the word back: "Failed to retrieve value from the binary stream: received less bytes
    // (%1) than expected (%2)." when fewer than 4 bytes come; every failure gets the message
    // line "CFileAttributes::DeSerialize: Can't deserialize data.".
    void DeSerialize(io::io_dev_redirector_t& stream);

    bool operator==(const CFileAttributes& other) const { return word_ == other.word_; }
    bool operator!=(const CFileAttributes& other) const { return word_ != other.word_; }

private:
    bool Has(uint32_t bit) const { return (word_ & bit) != 0; }

    uint32_t word_ = 0;
};
