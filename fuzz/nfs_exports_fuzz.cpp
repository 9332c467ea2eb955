// NFS export lines as exportfs prints them (octal escapes in the path) and as /etc/exports holds
// them: a table is refused with the library's error or read; each record read is written as a
// line that reads back as the same record, where the line form can carry it; and the table as
// the agent saves it (the file it writes through a new file and a rename) reads back as the same
// records. A table the save refuses (a path or client the request checks refuse) is left alone.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "CommonLib/errors/exc_base.h"
#include "agents/nfs/export_fs.h"
#include "agents/nfs/nfs_export_line.h"
#include "fuzz/support/fuzz_support.h"

namespace {

// What the written line form cannot carry: a double quote or a tab in the path, an empty option
// name, ",", "=", "(" or ")" in an option's name or value, or a blank at either end of one.
bool line_form_carries(const SNfsExportPoint& point) {
    if (point.path.find_first_of("\"\t") != std::string::npos) {
        return false;
    }
    for (const SNfsClientEntry& entry : point.clients) {
        for (const auto& option : entry.options) {
            if (option.first.empty()) {
                return false;
            }
            for (const std::string* text : {&option.first, &option.second}) {
                if (text->find_first_of(",=()") != std::string::npos ||
                    (!text->empty() && (text->front() == ' ' || text->back() == ' '))) {
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::log_text_t::attach().take();
    fuzz_support::input_t in(data, size);
    const bool exportfs_output = (in.byte() & 1) != 0;
    std::vector<std::string> lines;
    while (!in.empty()) {
        lines.push_back(in.line());
    }
    nfs_export_points_t points;
    try {
        points = exportfs_output ? nfssupport::CExportFs::ParseExportsOutput(lines)
                                 : nfssupport::CExportFs::ParseExportsFile(lines);
    } catch (const exc::exc_base_t&) {
        return 0;
    }
    for (const SNfsExportPoint& point : points) {
        if (line_form_carries(point)) {
            KAVOR_FUZZ_CHECK(ParseNfsExportLine(FormatNfsExportLine(point), false) == point);
        }
    }
    const std::string file = fuzz_support::temp_folder() + "/exports";
    std::ofstream(file, std::ios::trunc) << "# before\n";
    nfssupport::CExportFs table("false", file);
    try {
        table.SaveExportsFile(points);
    } catch (const exc::exc_base_t&) {
        return 0;
    }
    KAVOR_FUZZ_CHECK(table.ReadExportsFile() == points);
    return 0;
}
