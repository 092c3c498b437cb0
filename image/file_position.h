// Positions in a stream as 64-bit numbers, so that files past 2 GiB work on the 32-bit builds too.
#pragma once

#include <cstdint>
#include <cstdio>

namespace orbelle {

// Where the stream is; false for one that cannot seek (a pipe, a terminal).
bool streamPosition(FILE *f, std::uint64_t *position);
// Where the stream ends; the stream is left there.
bool streamEnd(FILE *f, std::uint64_t *end);
// Moves the stream to offset bytes from its start.
bool seekStream(FILE *f, std::uint64_t offset);

} // namespace orbelle
