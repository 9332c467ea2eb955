// dispose::disposable_obj_t: an object that gives up what it holds when told, before its last
// reference goes (an activation of the network reconnect state, for example). Dispose is
// idempotent; the destructors of implementations call it.
//
//   boost::shared_ptr<dispose::disposable_obj_t> handle = state->CreateActivationHandle();
//   handle->Dispose();   // now, not when the last holder lets go
#pragma once

namespace dispose {

class disposable_obj_t {
public:
    // Lets go of what the object holds; later calls do nothing.
    virtual void Dispose() = 0;
    virtual ~disposable_obj_t() = default;
};

}  // namespace dispose
