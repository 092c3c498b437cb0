// Where a picture's bytes come from. Every source, a stream, memory or the caller's callbacks, is
// read the same way: through read and (where it can) seek callbacks, from the picture's first byte.
#pragma once

#include <orbelle/bmp.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace orbelle {

struct Source
{
    orbelle_bmp_io io; // seek is nullptr for a source that is read once, front to back
    bool lengthKnown;
    std::uint64_t length; // from the picture's first byte, where known
};

// A stream read from the position it had when it was opened.
struct StreamState
{
    std::FILE *stream;
    std::uint64_t base;
};

struct MemoryState
{
    const unsigned char *data;
    std::size_t size;
    std::size_t at;
};

// The caller's callbacks, and whether a read said it gave more than it was asked (as read(2)'s -1
// does, taken as a count): that read ends the source, and the reader reports the fault.
struct CallbackState
{
    orbelle_bmp_io io;
    bool overcounted;
};

// The stream from its current position. A stream that can seek must give what its length says
// it holds: a directory opens on some systems and then reads nothing, a /proc file says it is
// empty and yet gives bytes.
orbelle_bmp_error streamSource(StreamState *state, Source *source);
Source memorySource(MemoryState *state);
// The caller's callbacks: no length known, seekable where they say so.
Source callbackSource(CallbackState *state);

// Reads up to size bytes, fewer only at the source's end (or where a callback overcounted).
std::size_t readSome(const Source &source, void *buffer, std::size_t size);

} // namespace orbelle
