# The install step: `cmake --install build/release` puts the three programs, the unit file and
# the init script (scripts/) and a settings file "KavorTpxConfig" with the host's defaults into the
# program folder "/opt/kavor/tpx", the install prefix.
#
# The service's paths are fixed: the supervisor starts the agents as "/opt/kavor/tpx/kavorzfsagent"
# and "/opt/kavor/tpx/kavornfsagent", and the unit runs "/opt/kavor/tpx/kavortpx". Another prefix
# (`--prefix`, CMAKE_INSTALL_PREFIX) or DESTDIR stages the same tree for a package, which must put
# it at "/opt/kavor/tpx" on the host; the install says so when the prefix is another.
#
# "KavorTpxConfig" is written only where none is: it comes to hold the service's secrets and where
# it made its database (CreatedDatabasePath), so a second install (an upgrade) keeps the host's.
# Its FipsMode is "no" unless a FIPS provider is configured here (KAVOR_FIPS_PROVIDER_DIR, with
# KAVOR_FIPS_PROVIDER_CONFIG): Debian 12 ships no OpenSSL FIPS provider, and FIPS mode without
# one never starts.
set(KAVOR_PROGRAM_FOLDER "/opt/kavor/tpx")
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(CMAKE_INSTALL_PREFIX "${KAVOR_PROGRAM_FOLDER}" CACHE PATH "the program folder (fixed on a host)" FORCE)
endif()
set(KAVOR_FIPS_PROVIDER_DIR "" CACHE PATH
    "folder of an OpenSSL FIPS provider module (fips.so): the installed settings then switch FIPS mode on")
set(KAVOR_FIPS_PROVIDER_CONFIG "" CACHE FILEPATH
    "the OpenSSL configuration that activates that provider (with KAVOR_FIPS_PROVIDER_DIR)")

if(NOT TARGET kavortpx OR NOT TARGET kavorzfsagent OR NOT TARGET kavornfsagent)
    return()
endif()

if(KAVOR_FIPS_PROVIDER_DIR)
    set(KAVOR_HOST_FIPS_SETTINGS
        "# A FIPS provider was configured for this installation: FIPS mode is on.\n"
        "FipsMode = yes\n"
        "CryptoProviderDir = ${KAVOR_FIPS_PROVIDER_DIR}\n"
        "CryptoProviderConfig = ${KAVOR_FIPS_PROVIDER_CONFIG}\n")
else()
    set(KAVOR_HOST_FIPS_SETTINGS
        "# No OpenSSL FIPS provider was configured for this installation (Debian 12 ships none), so\n"
        "# FIPS mode is off: with it on, the service would not start (\"FIPS module [...] does not\n"
        "# exist\"). With a provider: FipsMode = yes, CryptoProviderDir and CryptoProviderConfig.\n"
        "FipsMode = no\n")
endif()
string(CONCAT KAVOR_HOST_SETTINGS
    "# The repository service's settings (README.md, \"Settings\"), read at each start. Written by the\n"
    "# installation only where there was none; kept by every later one. The service adds\n"
    "# CreatedDatabasePath, and SecuredValueKey and MachineKeySalt are secrets: readable by root alone.\n"
    ${KAVOR_HOST_FIPS_SETTINGS}
    "# The supervisor starts the service process again 10 s after it ended, at most 3 times in a\n"
    "# row; a run of more than an hour starts the count anew.\n"
    "MaxRestartCount = 3\n"
    "RestartTimeoutSec = 10\n"
    "RestartCountResetTimeoutSec = 3600\n")
file(WRITE "${CMAKE_BINARY_DIR}/install/KavorTpxConfig" "${KAVOR_HOST_SETTINGS}")

install(TARGETS kavortpx kavorzfsagent kavornfsagent RUNTIME DESTINATION .)
install(FILES "${PROJECT_SOURCE_DIR}/scripts/kavortpx.service" DESTINATION scripts)
install(PROGRAMS "${PROJECT_SOURCE_DIR}/scripts/kavortpx" DESTINATION scripts)
install(CODE "
set(kavor_settings \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/KavorTpxConfig\")
if(EXISTS \"\${kavor_settings}\")
    message(STATUS \"Kept: \${kavor_settings}\")
else()
    file(INSTALL \"${CMAKE_BINARY_DIR}/install/KavorTpxConfig\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}\"
        PERMISSIONS OWNER_READ OWNER_WRITE)
endif()
if(NOT \"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"${KAVOR_PROGRAM_FOLDER}\")
    message(WARNING \"The programs were installed below \${CMAKE_INSTALL_PREFIX}: the service runs only from \"
        \"${KAVOR_PROGRAM_FOLDER}, where it starts its agents and where its unit runs it.\")
endif()
")
