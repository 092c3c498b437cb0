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

// The picture file the reader opened itself, read at positions of the source's own through a
// buffer that the open fills with the file's start (a small file all of it, in one read): a seek
// costs no system call, and nothing past the length the open found is read. A file the open read
// whole is then memory over the buffer, whose rows the reads take where they lie. The buffer is
// the reader's own start where a file fits in it, else from malloc, kept after a close for the
// next file's open; releaseFile frees it.
struct FileState
{
    int fd = -1; // -1 where none is open
    std::uint64_t length = 0;
    std::uint64_t at = 0; // the next byte to hand out
    unsigned char *buffer = nullptr; // start, or from malloc
    std::size_t capacity = 0;
    unsigned char *start = nullptr; // the reader's, never freed here
    std::size_t startSize = 0;
    std::uint64_t bufferAt = 0; // where the buffer's bytes begin in the file
    std::size_t held = 0;
    mutable std::FILE *stream = nullptr; // made from the descriptor only when the caller asks for one
    MemoryState whole{}; // over the buffer, where it holds the whole file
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
// The regular file at path: ORBELLE_BMP_CANNOT_OPEN where it cannot be opened (or there is no
// memory for its buffer), ORBELLE_BMP_CANNOT_READ where it is no regular file or does not give what
// its length says (a /proc file says it is empty and yet gives bytes).
orbelle_bmp_error fileSource(const char *path, FileState *state, Source *source);
// The file's stream, made on the first call; nullptr where there is no file or no stream for it.
std::FILE *fileStream(const FileState &state);
// Whether the source is the file's, read through its buffer or as memory over it.
bool isFileSource(const Source &source, const FileState &state);
// A file state whose buffer is start until a file needs more.
FileState fileState(unsigned char *start, std::size_t size);
// Closes the file and keeps its buffer; releaseFile frees that too.
void closeFile(FileState *state);
void releaseFile(FileState *state);
Source memorySource(MemoryState *state);
// The caller's callbacks: no length known, seekable where they say so.
Source callbackSource(CallbackState *state);

// A second reader of the same bytes with a position of its own, for a thread of its own: memory,
// and a path's file read straight at that position. *copy holds its state; false for the rest.
struct SourceCopy
{
    MemoryState memory;
    FileState file;
};
bool copySource(const Source &source, SourceCopy *copy, Source *second);

// Reads up to size bytes, fewer only at the source's end (or where a callback overcounted).
std::size_t readSome(const Source &source, void *buffer, std::size_t size);

} // namespace orbelle
