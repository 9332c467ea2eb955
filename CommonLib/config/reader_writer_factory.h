// reader_writer_factory_t: a maker of readers and writers for some kinds of data, registered in the
// common-library context under each type name it serves:
//
//   CCommonLibCtx::Instance()->RegisterReaderWriterFactory(factory);
//   CCommonLibCtx::Instance()->GetReaderWriterFactory("xml");
//
// Only the list of type names is common to all factories; each kind adds its own making
// operations. No factory exists in the system yet.
#pragma once

#include <string>
#include <vector>

class reader_writer_factory_t {
public:
    virtual ~reader_writer_factory_t() = default;
    // The type names (UTF-8) this factory serves.
    virtual std::vector<std::string> get_type_names() const = 0;
};
