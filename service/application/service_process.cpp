// The service-process command. The service process itself (its start-up, the command server
// and its shutdown notification) is built in its own step; until then the command fails.
#include "CommonLib/errors/not_impl_exc.h"
#include "service/application/service_application.h"

int CServiceApplication::RunServiceProcessCommand() {
    throw exc::CNotImplExc("CServiceApplication", "RunServiceProcessCommand");
}
