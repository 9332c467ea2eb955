// One export line as the NFS agent reads and writes it: the lines of `exportfs -s` (with octal
// escapes in the path decoded) and of /etc/exports (taken literally), parsed into the export
// records of nfs_model/, and the /etc/exports form written back.
//
//   SNfsExportPoint point = ParseNfsExportLine("/srv/a *(rw,sync) 10.0.0.0/8(ro)", false);
//   FormatNfsExportLine(point);   // "/srv/a *(rw,sync) 10.0.0.0/8(ro)"
//
// The grammar: the path (or a double-quoted path, with no quote inside), then one token per
// client, each "client(options)" with the options "name" or "name=value" joined by ","; an
// empty client is "*". No continuation lines and no comments after the entries.
//
// The parsers throw exc::runtime_exc_t (each level adding its own trace line, the texts below);
// the formatters never fail and escape nothing. Pure functions, safe in any thread.
#pragma once

#include <string>

#include "nfs_model/nfs_client_entry.h"
#include "nfs_model/nfs_export_point.h"

// One prepared line (trimmed, tabs made blanks, not a comment). With `decode` every backslash in
// the path starts a three-character octal escape that must give a code from 32 to 126 ("Invalid
// ascii code [9] from oct string [011]", "Less than [3] symbols after backslash", under "Unable
// to replace oct symbols to ascii in string [<path>]."). Other refusals: "Nfs export point
// string is empty", "Unable to find end closing quotation mark", "Unable to parse nfs export dir
// path" (no path, or an empty quoted one), "Unable to parse nfs client entry"; every one under
// "Unable to parse nfs export point [<line>].".
SNfsExportPoint ParseNfsExportLine(const std::string& line, bool decode);
// "client(options)", the closing parentheses optional; "Nfs client entry is empty", "Unable to
// split string into nfs client and options", under "Unable to parse nfs client entry [<token>].".
SNfsClientEntry ParseNfsClientEntry(const std::string& token);
// "rw,sync,sec=sys": an option repeated with the same value counts once; with another value
// "Unable to add nfs client option [<new>] because it already exists [<stored>]", under "Unable
// to parse nfs client options [<text>].".
SNfsClientEntry::options_t ParseNfsClientOptions(const std::string& text);

// "name=value", or "name" for an empty value.
std::string FormatNfsClientOption(const std::string& name, const std::string& value);
// The options in name order joined with ",".
std::string FormatNfsClientOptions(const SNfsClientEntry& entry);
// "client(options)"; "host()" without options.
std::string FormatNfsClientEntry(const SNfsClientEntry& entry);
// The entries in order, joined with one blank.
std::string FormatNfsClients(const SNfsExportPoint& point);
// The path (in double quotes when it holds a blank), a blank, the clients; no line end.
std::string FormatNfsExportLine(const SNfsExportPoint& point);

// "client: [<client>] options: [<options>]".
std::string DescribeNfsClientEntry(const SNfsClientEntry& entry);
// The entries' descriptions joined with one blank.
std::string DescribeNfsClients(const SNfsExportPoint& point);
// "path: [<path>] clients: [<clients>]".
std::string DescribeNfsExportPoint(const SNfsExportPoint& point);
