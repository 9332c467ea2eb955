// kavortpx: the repository service, its supervisor and the administrator's command-line tool,
// chosen by the command line (service/application/service_application.h).
#include "service/application/service_application.h"

int main(int argc, char** argv) {
    return tpx_main(argc, argv);
}
