/*
 * Ties the deletion of a file to the lifetime of a guard object: the constructor accepts a path
 * with a strategy, and the destructor hands the path to that strategy. The file-system strategy
 * tests for existence, then deletes and swallows ordinary deletion errors. A standard exception
 * that still escapes a strategy ends as a warning in the general log section.
 */
#include "CommonLib/files/file_remover.h"

#include <exception>
#include <utility>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/logging/log_section.h"

namespace util {

void CFsFileRemoveStrategy::RemoveFile(const std::string& path) {
    if (fs_exists(path)) {
        RemoveFileUnchecked(path);
    }
}

void CFsFileRemoveStrategy::RemoveFileUnchecked(const std::string& path) {
    try {
        fs_delete_file(path);
    } catch (const std::exception& e) {
        if (e.what() == nullptr) {
            throw exc::runtime_exc_t("Failed to delete file %1", path);
        }
        // Removal is best effort: a file that cannot go stays.
    }
}

CFileRemover::CFileRemover(const std::string& path, boost::shared_ptr<IFileRemoveStrategy> strategy)
    : path_(path), strategy_(std::move(strategy)) {
    if (!strategy_) {
        throw exc::runtime_exc_t("Unable to initiate file remover for file %1: empty file remove strategy",
                                 path);
    }
}

CFileRemover::~CFileRemover() {
    try {
        if (!strategy_) {
            logging::general_section().warning("Failed to delete file: %1. Empty file remove strategy",
                                               path_);
        } else {
            // This inner handler gives a strategy failure its own message with the path; the outer
            // one is left for what the logging calls here throw.
            try {
                strategy_->RemoveFile(path_);
            } catch (const std::exception& e) {
                logging::general_section().warning_with_exception("Failed to delete file: %1", path_, e);
            }
        }
    } catch (const std::exception& e) {
        logging::general_section().warning_with_exception("Failed to destroy file remover", e);
    }
    strategy_.reset();
}

}  // namespace util
