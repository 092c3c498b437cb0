// Run-length pictures (RLE8, RLE4), decoded from bytes as they are handed in, in pieces of any
// size (the pull path's reads, or the bytes a caller pushes), into rows of colours through the
// colour table. One decoder for both: it keeps x, y and its row between pieces, and only a command
// a piece ends inside is copied, to wait for its rest. Rows come out finished and in the order the
// file stores them, bottom row first, every one of the picture's rows exactly once.
//
// Pixels that the stream never paints (those a delta jumps over, the rest of a row an end-of-line
// leaves, the rows after an end of picture or after the stream ends early) are the skip colour:
// transparent black (0, 0, 0, 0) in a layout with alpha, else the table's first colour, as the
// writers' own readers show them. A run that would go past the end of its row is cut there, and a
// delta past the picture's last row ends it: nothing is ever written outside the row.
#pragma once

#include "colour_table.h"

#include <cstddef>

namespace orbelle {

// Takes each finished row (width pixels in the table's layout), which stays the decoder's but may be
// converted in place until the call returns; returns false to stop.
using RunRowFn = bool (*)(void *user, unsigned char *row);

struct RunLengthDecoder;

// A decoder of a width x height picture of bitsPerPixel (4 or 8) bits. The table must outlive
// it. Returns nullptr when there is no memory for its row.
RunLengthDecoder *startRunLength(std::size_t width, std::size_t height, unsigned bitsPerPixel,
                                 const ColourTable *table, RunRowFn sink, void *user);
// Decodes the next `size` bytes of the stream: its whole commands, and the start of one it ends
// inside kept until the next piece. Returns false once the picture is complete (an
// end of picture, the last row done, a delta past it) or the sink has stopped: further bytes
// are not wanted.
bool feedRunLength(RunLengthDecoder *d, const unsigned char *bytes, std::size_t size);
// The stream has ended: the rows still owed come out, unpainted where the stream left them (an
// absolute run it ended inside paints the indices it holds).
void endRunLength(RunLengthDecoder *d);
// Releases the decoder; nullptr is taken too.
void finishRunLength(RunLengthDecoder *d);

} // namespace orbelle
