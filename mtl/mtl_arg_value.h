// mtl::SMTLArgValue: the value of one command argument in one of four shapes, chosen by the
// two flags:
//
//   isArray isNested  shape         carried by    type
//   false   false     scalar        text          as given
//   true    false     array         array         as given
//   false   true      nested set    nested        EMtlArgs
//   true    true      nested array  nestedArray   EMtlArgsArray
//
//   mtl::SMTLArgValue v(mtl::EString, "x");                    // scalar
//   mtl::SMTLArgValue a(mtl::EStringArray, boost::make_shared<std::vector<std::string>>());
//
// The carriers of the other shapes stay empty or null. Copying is deep (element vectors copied,
// nested sets cloned), so a copy never shares anything with its source; moving takes the
// source's pointers and leaves it a default value (scalar EVar, empty text). Not synchronised.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "mtl/mtl_arg_type.h"

namespace mtl {

class CMTLCommandArgs;

struct SMTLArgValue {
    using strings_ptr_t = boost::shared_ptr<std::vector<std::string>>;
    using args_ptr_t = boost::shared_ptr<CMTLCommandArgs>;
    using args_vector_ptr_t = boost::shared_ptr<std::vector<args_ptr_t>>;

    // Scalar EVar, empty text, no pointers.
    SMTLArgValue();
    // A scalar of `type`.
    SMTLArgValue(EMTLArgType type, std::string text);
    // An array of `type` over `elements`, which is shared, not copied.
    SMTLArgValue(EMTLArgType type, strings_ptr_t elements);
    // A nested set (EMtlArgs), shared.
    explicit SMTLArgValue(args_ptr_t nested_args);
    // An array of nested sets (EMtlArgsArray), the vector shared.
    explicit SMTLArgValue(args_vector_ptr_t nested_array);

    SMTLArgValue(const SMTLArgValue& other);
    SMTLArgValue& operator=(const SMTLArgValue& other);
    SMTLArgValue(SMTLArgValue&& other) noexcept;
    SMTLArgValue& operator=(SMTLArgValue&& other) noexcept;
    ~SMTLArgValue();

    // True when the value carries nothing: empty text, no or an empty element vector, no nested
    // set, and no or an empty vector of nested sets.
    bool IsEmpty() const;

    bool isArray;
    bool isNested;
    EMTLArgType type;
    std::string text;
    strings_ptr_t array;
    args_ptr_t nested;
    args_vector_ptr_t nestedArray;
};

}  // namespace mtl
