/*
 * Turns the NFS export records into nested argument sets and back. The writers nest: the list
 * writer calls the point writer, which calls the client writer, and each collects its child sets
 * in a shared vector handed to the parent set. ReadNfsExportPoint calls ReadNfsClients for each
 * nested set, and both check for a repeated name before they add anything.
 */
#include "nfs_model/nfs_model_args.h"

#include <algorithm>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"

namespace {

using args_ptr_t = mtl::CMTLCommandArgs::ptr_t;
using args_vector_t = std::vector<args_ptr_t>;

// A flag such as rw has an empty value that is still written, since ReadNfsClients fetches "value"
// for every option and a missing key raises.
args_ptr_t write_option(const std::string& name, const std::string& value) {
    args_ptr_t option = mtl::CMTLCommandArgs::Create();
    option->SetString("name", name);
    option->SetString("value", value);
    return option;
}

}  // namespace

args_ptr_t WriteNfsClients(const SNfsClientEntry& entry) {
    args_ptr_t args = mtl::CMTLCommandArgs::Create();
    args->SetString("client", entry.client);
    auto options = boost::make_shared<args_vector_t>();
    options->reserve(entry.options.size());
    for (const auto& option : entry.options) {
        options->push_back(write_option(option.first, option.second));
    }
    // Set even when the entry has no options, because the reader fetches this array
    // unconditionally.
    args->SetMtlArgsArray("options", options);
    return args;
}

args_ptr_t WriteNfsExportPoint(const SNfsExportPoint& point) {
    args_ptr_t args = mtl::CMTLCommandArgs::Create();
    args->SetString("path", point.path);
    auto clients = boost::make_shared<args_vector_t>();
    clients->reserve(point.clients.size());
    for (const SNfsClientEntry& entry : point.clients) {
        clients->push_back(WriteNfsClients(entry));
    }
    args->SetMtlArgsArray("clients", clients);
    return args;
}

args_ptr_t WriteNfsExportPoints(const nfs_export_points_t& points) {
    args_ptr_t args = mtl::CMTLCommandArgs::Create();
    auto written = boost::make_shared<args_vector_t>();
    written->reserve(points.size());
    for (const SNfsExportPoint& point : points) {
        written->push_back(WriteNfsExportPoint(point));
    }
    args->SetMtlArgsArray("exportPoints", written);
    return args;
}

args_ptr_t WriteNfsStatistics(const NfsClientsStatistics& statistics) {
    args_ptr_t args = mtl::CMTLCommandArgs::Create();
    // Counts the distinct clients, so it equals the length of the "clients" array below.
    args->SetUInt64("clientsCount", statistics.size());
    auto clients = boost::make_shared<args_vector_t>();
    clients->reserve(statistics.size());
    for (const auto& client : statistics) {
        args_ptr_t one = mtl::CMTLCommandArgs::Create();
        one->SetString("client", client.first);
        clients->push_back(one);
    }
    args->SetMtlArgsArray("clients", clients);
    return args;
}

SNfsClientEntry ReadNfsClients(const mtl::CMTLCommandArgs& args) {
    SNfsClientEntry entry;
    entry.client = args.GetString("client");
    const mtl::CMTLCommandArgs::args_vector_ptr_t options = args.GetMtlArgsArray("options");
    for (const args_ptr_t& option : *options) {
        std::string name = option->GetString("name");
        std::string value = option->GetString("value");
        // Checked by hand because emplace keeps the first value without a word: sec=sys followed
        // by sec=krb5 would read as sec=sys. It also has to come before the move, as the message
        // uses the name.
        if (entry.options.count(name) != 0) {
            throw exc::runtime_exc_t("Found duplicate options [%1] for NFS client [%2]", name, entry.client);
        }
        entry.options.emplace(std::move(name), std::move(value));
    }
    return entry;
}

SNfsExportPoint ReadNfsExportPoint(const mtl::CMTLCommandArgs& args) {
    SNfsExportPoint point;
    point.path = args.GetString("path");
    const mtl::CMTLCommandArgs::args_vector_ptr_t clients = args.GetMtlArgsArray("clients");
    point.clients.reserve(clients->size());
    for (const args_ptr_t& client : *clients) {
        SNfsClientEntry entry = ReadNfsClients(*client);
        // Only the client text is compared, so h1 with rw and h1 with ro count as duplicates. The
        // scan covers the clients read so far, which makes the cost grow with the square of the
        // list.
        const bool known =
            std::any_of(point.clients.begin(), point.clients.end(),
                        [&entry](const SNfsClientEntry& e) { return e.client == entry.client; });
        if (known) {
            throw exc::runtime_exc_t("Found duplicate NFS clients [%1] for NFS share [%2]", entry.client,
                                     point.path);
        }
        point.clients.push_back(std::move(entry));
    }
    return point;
}
