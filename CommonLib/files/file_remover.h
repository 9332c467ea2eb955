// util::CFileRemover: a scope guard that deletes a file when it goes out of scope, through a
// replaceable removal strategy (the file system's by default use):
//
//   util::CFileRemover remover(output_path, boost::make_shared<util::CFsFileRemoveStrategy>());
//   run_command_writing(output_path);
//   // the file is gone when `remover` goes, whatever happened
//
// The destructor never throws; its failures become warnings in the general log section. An
// object is used by one thread.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

namespace util {

class IFileRemoveStrategy {
public:
    // Removes the file at `path`.
    virtual void RemoveFile(const std::string& path) = 0;
    virtual ~IFileRemoveStrategy() = default;
};

// Removal through the file-system functions (fs_functions.h); best effort.
class CFsFileRemoveStrategy : public IFileRemoveStrategy {
public:
    // util::fs_delete_file when util::fs_exists; a failure of the deletion is swallowed (one
    // without a message text becomes exc::runtime_exc_t "Failed to delete file %1"). A failure
    // of the existence test passes.
    void RemoveFile(const std::string& path) override;
    // The same deletion without the existence test.
    static void RemoveFileUnchecked(const std::string& path);
};

class CFileRemover {
public:
    // Keeps both. An empty strategy raises exc::runtime_exc_t "Unable to initiate file remover
    // for file %1: empty file remove strategy".
    CFileRemover(const std::string& path, boost::shared_ptr<IFileRemoveStrategy> strategy);
    // Removes the file through the strategy once. Warnings: "Failed to delete file: %1. Empty
    // file remove strategy"; "Failed to delete file: %1" with the strategy's exception; "Failed
    // to destroy file remover" with any other.
    ~CFileRemover();
    CFileRemover(const CFileRemover&) = delete;
    CFileRemover& operator=(const CFileRemover&) = delete;

private:
    std::string path_;
    boost::shared_ptr<IFileRemoveStrategy> strategy_;
};

}  // namespace util
