// Positions in a stream as 64-bit numbers, so that files past 2 GiB work on the 32-bit builds too.
#pragma once

#include <cstdint>
#include <cstdio>

namespace orbelle {

// The stream's total length in bytes; the stream is left at its start.
bool streamLength(FILE *f, std::uint64_t *length);
// Moves the stream to offset bytes from its start.
bool seekStream(FILE *f, std::uint64_t offset);

} // namespace orbelle
