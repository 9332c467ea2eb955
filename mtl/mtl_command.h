// mtl::CMTLCommand: one command of the protocol - a class (the command set), a method, the input
// arguments and the flag that keeps it out of the logs. It travels as the command document
// "MTLCommand", then the argument document, then (with feature 10) the binary payload:
//
//   mtl::CMTLCommand command("zfs", "ListPools", mtl::CMTLCommandArgs::Create());
//   command.Write(*features, stream);   // <MTLCommand class="zfs" method="ListPools" />, <MTLCommandArgs />
//   auto received = mtl::CMTLCommand::Create(*features, stream);
//
// Reading goes by the elements found, so any well-formed equivalent (end tags, other quoting)
// is accepted. Failures are exc::runtime_exc_t: "Agent: Failed to parse MTL command: Root node
// 'MTLCommand' is not found" (also for text that is not XML), "... Attribute 'class' is not
// found", "... Attribute 'method' is not found", then those of the argument document and the
// payload (mtl_command_args.h); stream errors pass unchanged. A failed read leaves the command
// partly filled. Not synchronised: one thread builds, writes or reads a command.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "mtl/mtl_command_args.h"

namespace mtl {

class CMtlFeatureSet;
class CMTLStream;

class CMTLCommand {
public:
    using ptr_t = boost::shared_ptr<CMTLCommand>;

    // Class "!", method "!", a new empty set, nolog false.
    CMTLCommand();
    // nolog from the boolean argument "nolog" of `args` (false when absent; a text other than
    // "true" or "false" fails as CMTLCommandArgs::GetBoolean does). A null set fails with
    // "CMTLCommand::CMTLCommand(): Incorrect parameter <args: {null}>".
    CMTLCommand(const std::string& class_name, const std::string& method, CMTLCommandArgs::ptr_t args);

    std::string GetClass() const { return class_; }
    std::string GetMethod() const { return method_; }
    // The very set the command holds.
    const CMTLCommandArgs::ptr_t& GetArgs() const { return args_; }
    bool IsNoLog() const { return nolog_; }
    void SetNoLog(bool nolog) { nolog_ = nolog; }

    // The command document ("class", "method", "nolog" = "true" when set, "binary" = "true" when
    // the arguments hold a non-empty blob), the argument document, the payload when there is a
    // blob, then Flush. The payload checks come after both documents went out.
    void Write(const CMtlFeatureSet& features, CMTLStream& stream) const;
    // Replaces class, method and nolog and refills the arguments (the set keeps its identity);
    // reads the payload when the document says "binary".
    void Read(const CMtlFeatureSet& features, CMTLStream& stream);
    // A new default command filled by Read.
    static ptr_t Create(const CMtlFeatureSet& features, CMTLStream& stream);

    // The log dump: a line of 79 "-", "<class>.<method>", the argument dump, a line of 40 "-"
    // separated by blanks; each line ends in "\n".
    std::string ToString() const;

private:
    std::string class_;
    std::string method_;
    CMTLCommandArgs::ptr_t args_;
    bool nolog_;
};

}  // namespace mtl
