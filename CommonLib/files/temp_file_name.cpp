#include "CommonLib/files/temp_file_name.h"

#include "CommonLib/files/to_forward_slashes.h"
#include "CommonLib/text/guid.h"

std::wstring MakeTempFileName() {
    return ToForwardSlashes(L"/tmp", guid::guid_t::Create().ToWString());
}
