#include "mtl/mtl_arg_value.h"

#include <utility>

#include <boost/make_shared.hpp>

#include "mtl/mtl_command_args.h"

namespace mtl {

SMTLArgValue::SMTLArgValue() : isArray(false), isNested(false), type(EVar) {}

SMTLArgValue::SMTLArgValue(EMTLArgType type, std::string text)
    : isArray(false), isNested(false), type(type), text(std::move(text)) {}

SMTLArgValue::SMTLArgValue(EMTLArgType type, strings_ptr_t elements)
    : isArray(true), isNested(false), type(type), array(std::move(elements)) {}

SMTLArgValue::SMTLArgValue(args_ptr_t nested_args)
    : isArray(false), isNested(true), type(EMtlArgs), nested(std::move(nested_args)) {}

SMTLArgValue::SMTLArgValue(args_vector_ptr_t nested_array)
    : isArray(true), isNested(true), type(EMtlArgsArray), nestedArray(std::move(nested_array)) {}

SMTLArgValue::SMTLArgValue(const SMTLArgValue& other)
    : isArray(other.isArray), isNested(other.isNested), type(other.type), text(other.text) {
    if (other.array) {
        array = boost::make_shared<std::vector<std::string>>(*other.array);
    }
    if (other.nested) {
        nested = other.nested->Clone();
    }
    if (other.nestedArray) {
        nestedArray = boost::make_shared<std::vector<args_ptr_t>>();
        nestedArray->reserve(other.nestedArray->size());
        for (const args_ptr_t& element : *other.nestedArray) {
            nestedArray->push_back(element ? element->Clone() : args_ptr_t());
        }
    }
}

SMTLArgValue& SMTLArgValue::operator=(const SMTLArgValue& other) {
    if (this != &other) {
        // Built aside first, so that a failing copy leaves this value as it was.
        SMTLArgValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SMTLArgValue::SMTLArgValue(SMTLArgValue&& other) noexcept : SMTLArgValue() {
    *this = std::move(other);
}

SMTLArgValue& SMTLArgValue::operator=(SMTLArgValue&& other) noexcept {
    if (this != &other) {
        isArray = other.isArray;
        isNested = other.isNested;
        type = other.type;
        text = std::move(other.text);
        array = std::move(other.array);
        nested = std::move(other.nested);
        nestedArray = std::move(other.nestedArray);
        other.isArray = false;
        other.isNested = false;
        other.type = EVar;
        other.text.clear();
        other.array.reset();
        other.nested.reset();
        other.nestedArray.reset();
    }
    return *this;
}

SMTLArgValue::~SMTLArgValue() = default;

bool SMTLArgValue::IsEmpty() const {
    return text.empty() && (!array || array->empty()) && !nested && (!nestedArray || nestedArray->empty());
}

}  // namespace mtl
