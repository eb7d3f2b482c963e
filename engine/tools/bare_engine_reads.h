// A bare engine taking reads as the least runtime on it must: each read
// becomes a chunk of its own, made by script and written to standard output
// by a native call. bench/streams' engine floor links it.
#pragma once

#include <cstddef>

bool StartBareEngineReads();
// Hands `length` bytes to script; false if the script failed.
bool BareEngineRead(const char* bytes, size_t length);
void StopBareEngineReads();
