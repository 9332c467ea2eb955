// The whole-set operations of CMTLCommandArgs and its log dump.
#include <algorithm>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/text/trimming_and_affixes.h"
#include "mtl/mtl_command_args.h"

namespace mtl {
namespace {

const char kInnerArrayContext[] = "CMTLCommandArgs::GetInnerArrayWithPrefix(): ";

// Cells of a dumped array share one row up to this width (the three leading blanks aside).
constexpr size_t kDumpRowWidth = 74;

std::string kvps_text(const CMTLCommandArgs::ptr_t& args) {
    return "{EMtlArgs: " + std::to_string(args ? args->GetKeys()->size() : 0) + " kvps}";
}

std::string bytes_text(const char* type_name, const std::string& text) {
    return std::string("{") + type_name + ": " + std::to_string(text.size()) + " bytes}";
}

// The scalar as the dump shows it.
std::string shown_scalar(const SMTLArgValue& value) {
    if (value.text.size() > CMTLCommandArgs::kMaxDumpedValueBytes) {
        return bytes_text(CMTLCommandArgs::TypeToName(value.type).c_str(), value.text);
    }
    switch (value.type) {
        case EMtlArgs:
            return kvps_text(value.nested);
        case EBase64:
            return bytes_text("EBase64", value.text);
        case EBlob:
            return bytes_text("EBlob", value.text);
        case EBinaryBlob:
            return bytes_text("EBinaryBlob", value.text);
        default:
            return value.text;
    }
}

// The elements of an array as the dump shows them, read from the carrier the type promises.
std::vector<std::string> shown_elements(const SMTLArgValue& value) {
    std::vector<std::string> shown;
    if (value.type == EMtlArgsArray) {
        if (value.nestedArray) {
            for (const CMTLCommandArgs::ptr_t& element : *value.nestedArray) {
                shown.push_back(kvps_text(element));
            }
        }
        return shown;
    }
    if (value.array) {
        for (const std::string& element : *value.array) {
            if (value.type == EBase64Array) {
                shown.push_back(bytes_text("EBase64", element));
            } else if (value.type == EBlobArray) {
                shown.push_back(bytes_text("EBlob", element));
            } else if (element.size() > CMTLCommandArgs::kMaxDumpedValueBytes) {
                shown.push_back(bytes_text(CMTLCommandArgs::TypeToName(value.type).c_str(), element));
            } else {
                shown.push_back(element);
            }
        }
    }
    return shown;
}

void dump_rows(const std::vector<std::string>& shown, std::string& out) {
    size_t longest = 0;
    for (const std::string& element : shown) {
        longest = std::max(longest, element.size());
    }
    const size_t width = longest + 2;
    const size_t per_row = width <= kDumpRowWidth ? kDumpRowWidth / width : 1;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (i % per_row == 0) {
            out += "   ";
        }
        const size_t cell_start = out.size();
        out += ' ';
        out += shown[i];
        if (i + 1 < shown.size()) {
            out += ',';
        }
        out.append(width - (out.size() - cell_start), ' ');
        if (i % per_row == per_row - 1 || i + 1 == shown.size()) {
            out += '\n';
        }
    }
}

}  // namespace

CMTLCommandArgs::vector_ptr_t<std::string> CMTLCommandArgs::GetKeys() const {
    auto keys = boost::make_shared<std::vector<std::string>>();
    keys->reserve(entries_.size());
    for (const auto& entry : entries_) {
        keys->push_back(entry.first);
    }
    return keys;
}

void CMTLCommandArgs::Remove(const std::string& key) {
    entries_.erase(key);
}

void CMTLCommandArgs::Merge(const CMTLCommandArgs& source) {
    if (&source == this) {
        return;
    }
    for (const auto& entry : source.entries_) {
        if (entries_.count(entry.first) == 0) {
            entries_.emplace(entry.first, entry.second);
        }
    }
}

void CMTLCommandArgs::Move(const ptr_t& target, const ptr_t& source) {
    if (!target) {
        throw exc::runtime_exc_t("CMTLCommandArgs::Move(): Incorrect parameter <target: {null}>");
    }
    if (!source) {
        throw exc::runtime_exc_t("CMTLCommandArgs::Move(): Incorrect parameter <source: {null}>");
    }
    entries_t copies = source->entries_;  // copied before the target is cleared: they may be one set
    target->entries_ = std::move(copies);
}

CMTLCommandArgs::ptr_t CMTLCommandArgs::GetArgsWithPrefix(const std::string& prefix) const {
    const std::string dotted = prefix + ".";
    ptr_t selected = Create();
    for (const auto& entry : entries_) {
        if (util::str_starts_with_nocase(entry.first, dotted)) {
            selected->entries_.emplace(entry.first, entry.second);
        }
    }
    return selected;
}

CMTLCommandArgs::ptr_t CMTLCommandArgs::GetInnerArgsWithPrefix(const std::string& prefix) const {
    const std::string dotted = prefix + ".";
    ptr_t selected = Create();
    for (const auto& entry : entries_) {
        if (util::str_starts_with_nocase(entry.first, dotted)) {
            selected->entries_[entry.first.substr(dotted.size())] = entry.second;
        }
    }
    return selected;
}

void CMTLCommandArgs::SetArgsWithPrefix(const CMTLCommandArgs& source, const std::string& prefix) {
    // Copied first: the source may be this very set.
    const entries_t copies = source.entries_;
    for (const auto& entry : copies) {
        entries_[prefix + "." + entry.first] = entry.second;
    }
}

CMTLCommandArgs::args_vector_ptr_t CMTLCommandArgs::GetInnerArrayWithPrefix(const std::string& prefix) const {
    const std::string count_key = prefix + ".Count";
    const std::string item_prefix = prefix + "[";
    if (!Contains(count_key)) {
        throw exc::runtime_exc_t(std::string(kInnerArrayContext) +
                                 "Failed to extract array of arguments with prefix '" + prefix + "'.");
    }
    const int count = util::from_string<int>(GetString(count_key));
    if (count < 0 || count > kMaxInnerArrayCount) {
        throw exc::runtime_exc_t(std::string(kInnerArrayContext) +
                                 "Incorrect <count: " + std::to_string(count) + "> value.");
    }
    auto sets = boost::make_shared<std::vector<ptr_t>>();
    sets->reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        sets->push_back(Create());
    }
    for (const auto& entry : entries_) {
        if (!util::str_starts_with_nocase(entry.first, item_prefix)) {
            continue;
        }
        int index = 0;
        std::string name;
        ExtractIndexAndKeyName(entry.first, index, name);
        if (index < 0 || index >= count) {
            throw exc::runtime_exc_t(std::string(kInnerArrayContext) +
                                     "Array index out of a range. Count = " + std::to_string(count) +
                                     ", FullKeyName = '" + entry.first + "'.");
        }
        (*sets)[static_cast<size_t>(index)]->entries_[name] = entry.second;
    }
    return sets;
}

std::string CMTLCommandArgs::Dump() const {
    std::string out;
    for (const auto& entry : entries_) {
        const SMTLArgValue& value = entry.second;
        if (value.type == EPassword || value.type == EPasswordArray) {
            continue;  // never shown in logs
        }
        out += "  (" + TypeToName(value.type) + ") " + entry.first;
        if (value.IsEmpty()) {
            out += " = <empty>\n";
        } else if (!IsArrayType(value.type)) {
            out += " = " + shown_scalar(value) + "\n";
        } else {
            out += " =\n  {\n";
            dump_rows(shown_elements(value), out);
            out += "  }\n";
        }
    }
    return out;
}

}  // namespace mtl
