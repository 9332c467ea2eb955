#include "CommonLib/streams/file_create_mode.h"

std::string EFileCreateMode_to_string(int32_t mode) {
    switch (mode) {
        case EOpenExisting:
            return "EOpenExisting";
        case EOpenAlways:
            return "EOpenAlways";
        case ECreateAlways:
            return "ECreateAlways";
        case ECreateNew:
            return "ECreateNew";
        default:
            return "EFileCreateMode: " + std::to_string(mode);
    }
}
