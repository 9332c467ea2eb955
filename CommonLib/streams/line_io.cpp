#include "CommonLib/streams/line_io.h"

namespace io {

bool read_line(io_dev_t& dev, std::string& line) {
    line.clear();
    for (;;) {
        char c = 0;
        if (dev.read(&c, 1) == 0 || c == '\n' || c == '\0') {
            break;
        }
        if (c != '\r') {
            line.push_back(c);
        }
    }
    return !line.empty();
}

bool write_block(io_dev_t& dev, const void* data, uint64_t size) {
    return dev.write(data, size) == size;
}

bool read_buffer(io_dev_t& dev, buffers::IDataBuffer& buffer) {
    const uint64_t size = buffer.GetSize();
    const uint64_t got = dev.read(buffer.GetData(), size);
    if (got < size) {
        buffer.Resize(got);
    }
    return got > 0;
}

bool write_buffer(io_dev_t& dev, const buffers::IConstDataBuffer& buffer) {
    const uint64_t size = buffer.GetSize();
    return dev.write(buffer.GetData(), size) == size;
}

}  // namespace io
