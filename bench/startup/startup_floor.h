// Start-up steps of startup_floor that use only the system libraries.
#pragma once

#include <cstddef>

size_t ReadLibraryVersions();
bool StartOpenSsl();
bool ReadIcuVersions();
