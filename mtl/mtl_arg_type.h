// mtl::EMTLArgType: the type of one command argument. The enumerator names are the texts of
// the "type" attribute of every argument on the wire, so their spelling, case and numbers are
// part of the protocol (CMTLCommandArgs::TypeFromName / TypeToName convert between the two).
//
//   mtl::CMTLCommandArgs::TypeToName(mtl::EBinaryBlob);   // "EBinaryBlob"
//   mtl::CMTLCommandArgs::IsArrayType(mtl::EDoubleArray);  // true
//
// Scalars are 0 to 16 except 14; arrays are 17 to 32; the nested kinds are 14 (one nested set)
// and 30 (an array of nested sets). EBinaryBlob has no array type, and the array types are no
// fixed offset from their scalar types (EString 1 / EStringArray 18, EDouble 15 / EDoubleArray 31).
#pragma once

#include <cstdint>

namespace mtl {

enum EMTLArgType : int32_t {
    EVar = 0,
    EString = 1,
    EPassword = 2,
    EBoolean = 3,
    EInt16 = 4,
    EUInt16 = 5,
    EInt32 = 6,
    EUInt32 = 7,
    EInt64 = 8,
    EUInt64 = 9,
    EGuid = 10,
    EBase64 = 11,
    EBlob = 12,
    EBinaryBlob = 13,
    EMtlArgs = 14,
    EDouble = 15,
    EDateTime = 16,
    EVarArray = 17,
    EStringArray = 18,
    EPasswordArray = 19,
    EBooleanArray = 20,
    EInt16Array = 21,
    EUInt16Array = 22,
    EInt32Array = 23,
    EUInt32Array = 24,
    EInt64Array = 25,
    EUInt64Array = 26,
    EGuidArray = 27,
    EBase64Array = 28,
    EBlobArray = 29,
    EMtlArgsArray = 30,
    EDoubleArray = 31,
    EDateTimeArray = 32,
};

}  // namespace mtl
