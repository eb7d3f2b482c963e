// Start-up steps of startup_floor: those that use only the system
// libraries, and the bare engine's start (engine/tools/bare_engine_start.cc).
#pragma once

#include <cstddef>

size_t ReadLibraryVersions();
bool StartOpenSsl();
bool ReadIcuVersions();
bool RunBareEngine();
