// A provider module named "fips" that offers no algorithms, for tests of the FIPS start-up on a
// machine without a FIPS module. OpenSSL loads it like the real one (from the provider search
// path, activated by a configuration file); once the FIPS default property is on, every fetch
// without a property query finds nothing, while fetches with "fips=no" stay served by the
// "default" provider.
//
// Written against OpenSSL's provider interface only (<openssl/core_dispatch.h>): it links no
// part of libcrypto and keeps no state.

#include <openssl/core.h>
#include <openssl/core_dispatch.h>

namespace {

void Teardown(void* /*provctx*/) {}

const OSSL_ALGORITHM* QueryOperation(void* /*provctx*/, int /*operation_id*/, int* no_cache) {
    *no_cache = 0;
    return nullptr;
}

// Function pointers of several shapes share one table; OpenSSL casts each back by its id.
using entry_t = void (*)(void);
template <typename F>
entry_t Entry(F function) {
    return reinterpret_cast<entry_t>(function);
}

const OSSL_DISPATCH kDispatch[] = {
    {OSSL_FUNC_PROVIDER_TEARDOWN, Entry(&Teardown)},
    {OSSL_FUNC_PROVIDER_QUERY_OPERATION, Entry(&QueryOperation)},
    {0, nullptr},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int OSSL_provider_init(const OSSL_CORE_HANDLE* handle,
                                                                         const OSSL_DISPATCH* /*in*/,
                                                                         const OSSL_DISPATCH** out,
                                                                         void** provctx) {
    *out = kDispatch;
    *provctx = const_cast<OSSL_CORE_HANDLE*>(handle);
    return 1;
}
