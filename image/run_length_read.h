// A run-length picture's stream read from its source and decoded as it comes.
#pragma once

#include "colour_table.h"
#include "row_layout.h"
#include "run_length.h"
#include "source.h"

#include <orbelle/bmp.h>

namespace orbelle {

// From the source's position (the stream's start) on, each of the picture's rows to fn, bottom
// row first, in the table's channels, reading at most streamBytes. A stream that ends early leaves
// the rest unpainted (run_length.h); OVER_LIMIT where it goes on past streamBytes, STOPPED where fn
// stops, NO_MEMORY without scratch.
orbelle_bmp_error readRunLength(const Source &source, const RowLayout &rows, unsigned bitsPerPixel,
                                const ColourTable &table, RunRowFn fn, void *user, std::uint64_t streamBytes);

} // namespace orbelle
