// The central server's client key (SetDorvexAuthClient's "keyBytes") as the database keeps it:
// sealed with the machine-bound key (network/machine_bound_key.h through
// plug_common::CPluginMachineKeyDataEncryptor: AES-256-CBC, key type 2 under MachineKeySalt), so
// that a copy of the database file taken off the machine carries no usable key. The stored text
// is "sealed:" and the Base64 of the sealed bytes; it is opened only where the key is used, when
// the notifier connects to the central server:
//
//   const std::string stored = storage::seal_hqs_key(key_pem);      // "" for ""
//   const std::string key = storage::open_hqs_key(stored);           // key_pem again
//   storage::seal_stored_hqs_keys();                                 // at the start
//
// An older version stored the key as it came; such a row reads as the key itself, and the start
// seals it. Each call derives the machine key anew (no key is cached). Thread-safe.
#pragma once

#include <string>

namespace storage {

// The stored text of `key`; "" for "". On a host that gives the machine-bound key no machine
// data (no udev links under "/dev/disk/by-uuid" and no "/etc/machine-id") the key is returned as
// it is, with the warning "The client key of the central server stays unsealed: this host gives the
// machine-bound key no machine data (%1)". The cipher's failures pass on.
std::string seal_hqs_key(const std::string& key);

// Whether `stored` is a sealed text (as against a key an older version stored in the clear).
bool is_sealed_hqs_key(const std::string& stored);

// The key of a stored text; a text that is not sealed is returned as it is. A sealed text that
// does not open here (another machine, another MachineKeySalt, damaged) fails with the cipher's
// error and the message line "The stored client key of the central server does not open on this
// machine (sealed elsewhere or under another MachineKeySalt): SetDorvexAuthClient must set it
// again".
std::string open_hqs_key(const std::string& stored);

// Seals every key of the database's HqsCerts rows that an older version stored in the clear, in
// one transaction that overwrites the clear texts in the file
// (database::replace_certificate_keys); logged "Sealed the stored client key of the central
// server (%1 rows)". Nothing
// happens when every key is sealed or empty, nor on a host without machine data (seal_hqs_key's
// warning). Failures pass on, the rows as they were.
void seal_stored_hqs_keys();

}  // namespace storage
