// What of a remote procedure call may appear in logs. The "Transport" command's argument dump
// and the dispatcher's "[SoapEnter]" line show the call's "InputArguments" text; these helpers
// mask what must never reach a log there: the value of "keyBytes" (a client's private key) and
// every argument of the credential methods.
//
//   mtl::MaskInvokeArgsText(L"SetDorvexAuthClient", xml);   // keyBytes value becomes "***"
//
// Pure functions; safe in any thread.
#pragma once

#include <string>

namespace mtl {

// The text shown in place of a masked value.
extern const char kMaskedValue[];

// True when `method` equals exactly (letter case included) one of "FcSetShareCreds",
// "DDBoostSetCreds", "DDBoostCheckConnection", "StoreOnceSetCreds", "StoreOnceCheckConnection"
// or "NdmpSetCreds".
bool IsCredentialMethod(const std::wstring& method);
// Whether the argument's value is a secret whatever the method ("keyBytes").
bool IsSecretArgument(const std::string& name);
// Whether an "InputArguments" text may hold a secret, so that none of it may be shown, not even
// the start that a parse failure quotes: every text of a credential method, any text naming a
// secret argument, and any text that is not UTF-8. Names are looked for in the text as the
// handler reads it, decoded as util::utf8_to_wide decodes it (an overlong "B" is a "B").
bool MayHoldSecret(const std::string& method, const std::string& xml);
// The "InputArguments" text with the secret values replaced by kMaskedValue: every "value" and
// "Val" attribute of the arguments IsSecretArgument names, and of all arguments when the method
// is a credential method. The tree masked is the one the handler reads: parsed from the decoded
// text, and printed from it. A text that does not parse and may hold a secret (MayHoldSecret), or
// that is not UTF-8, is replaced as a whole by a note saying so.
std::wstring MaskInvokeArgsText(const std::wstring& method, const std::wstring& xml);
std::string MaskInvokeArgsText(const std::string& method, const std::string& xml);

}  // namespace mtl
