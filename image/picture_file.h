// Opening the picture file: only a regular file is read, and opening it never waits. It is read
// through its descriptor at the reader's own positions, so that moving in it costs no system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace orbelle {

enum class Opening
{
    regularFile, // the descriptor is open for reading
    cannotOpen, // nothing by that name, or nothing this process may read
    notARegularFile, // a FIFO, a device, a socket, a directory: nothing with a length to check by
};

// Opens fn for reading into *fd, and takes its length from the one fstat that checks it. A FIFO is
// opened without waiting for a writer, which may never come, and is refused like everything else
// that is not a regular file.
Opening openPictureFile(const char *fn, int *fd, std::uint64_t *length);
// Reads up to size bytes at offset without moving the descriptor: how many, 0 at the end, -1 on an
// error.
long long readAt(int fd, void *buffer, std::size_t size, std::uint64_t offset);
// A stream over the descriptor, which it then owns, at the descriptor's own position (the file's
// start); nullptr where none can be had.
std::FILE *streamOfFile(int fd);
void closeDescriptor(int fd);

} // namespace orbelle
