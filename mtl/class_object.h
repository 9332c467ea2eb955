// mtl::IClassObject: an object that serves the commands of one class name. The command sets
// that a dispatcher routes to (mtl_command_set.h) are such objects.
#pragma once

#include <string>

namespace mtl {

class IClassObject {
public:
    // The class name under which the object serves commands; compared byte for byte.
    virtual std::string GetClassName() const = 0;

protected:
    ~IClassObject() = default;
};

}  // namespace mtl
