// synch::CAbstractLock: a lock with a read side and a write side, taken through the scoped
// guards synch::RSynchronize and synch::WSynchronize (synchronize.h). The one implementation
// is synch::CCriticalSection (critical_section.h), where both sides are the same recursive
// mutex.
//
//   boost::shared_ptr<synch::CAbstractLock> lock = synch::CreateCriticalSection();
//   synch::WSynchronize guard(lock);
//
// In this base the four operations do nothing, so a holder of a CAbstractLock itself gets no
// exclusion.
#pragma once

namespace synch {

class CAbstractLock {
public:
    virtual ~CAbstractLock() = default;

    virtual void RLock() {}
    virtual void RUnlock() {}
    virtual void WLock() {}
    virtual void WUnlock() {}
};

}  // namespace synch
