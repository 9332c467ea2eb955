// mtl::CMTLCommandResult: the answer to one command - succeeded with output arguments, or
// failed with the full text of the exception. It travels as the result document
// "MTLCommandResult" and, only when it succeeded, the argument document and (with feature 10)
// the binary payload:
//
//   try { ... out->SetString("version", v); result = mtl::CMTLCommandResult::CreateSucceeded(out); }
//   catch (const std::exception& e) { result = mtl::CMTLCommandResult::CreateFailed(e); }
//   result->Write(*features, stream);
//
// Reading failures are exc::runtime_exc_t: "Agent: Failed to parse MTL command result: Root
// node 'MTLCommandResult' is not found" (also for text that is not XML), "... Attribute 'result'
// is not found", "... Attribute 'exception' is not found", then those of the argument document
// and the payload (mtl_command_args.h); stream errors pass unchanged. Not synchronised.
#pragma once

#include <exception>
#include <string>

#include <boost/shared_ptr.hpp>

#include "mtl/mtl_command_args.h"

namespace mtl {

class CMtlFeatureSet;
class CMTLStream;

class CMTLCommandResult {
public:
    using ptr_t = boost::shared_ptr<CMTLCommandResult>;

    // Succeeded, empty texts, a new empty set.
    CMTLCommandResult();
    // Failed with exc::get_what_with_trace_info(e); no exception type; a new empty set.
    explicit CMTLCommandResult(const std::exception& e);

    // A succeeded result holding that very set (shared). A null set fails with
    // "CMTLCommandResult::CreateSucceeded(): Incorrect parameter <args: {null}>".
    static ptr_t CreateSucceeded(const CMTLCommandArgs::ptr_t& args);
    static ptr_t CreateFailed(const std::exception& e);
    // A new default result filled by Read.
    static ptr_t Create(const CMtlFeatureSet& features, CMTLStream& stream);

    bool IsFailed() const { return failed_; }
    std::string GetException() const { return exception_; }
    // Set only by reading a failed result that names one.
    std::string GetExceptionType() const { return exception_type_; }
    const CMTLCommandArgs::ptr_t& GetArgs() const { return args_; }
    // When failed, throws exc::runtime_exc_t with the exception text as its message.
    void ThrowIfFailed() const;

    // The result document ("result", "exception", "binary" = "true" when the arguments hold a
    // non-empty blob); when succeeded, the argument document and the payload. No flush.
    void Write(const CMtlFeatureSet& features, CMTLStream& stream) const;
    // A failed result takes "exceptionType" (empty when absent), empties the arguments and reads
    // nothing more; a succeeded one reads the argument document and, when "binary" says so, the
    // payload.
    void Read(const CMtlFeatureSet& features, CMTLStream& stream);

    // The log dump: a line of 40 "-" separated by blanks; then "Result exception:" and the text,
    // or, when the argument dump is not empty, "Result" and the dump; then a line of 79 "-".
    std::string ToString() const;

private:
    bool failed_;
    std::string exception_;
    std::string exception_type_;
    CMTLCommandArgs::ptr_t args_;
};

}  // namespace mtl
