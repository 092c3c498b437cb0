// Opening the picture file: only a regular file is read, and opening it never waits.
#pragma once

#include <cstdio>

namespace orbelle {

enum class Opening
{
    regularFile, // the stream is open for reading in binary mode
    cannotOpen, // nothing by that name, or nothing this process may read
    notARegularFile, // a FIFO, a device, a socket, a directory: nothing with a length to check by
};

// Opens fn for reading into *f. A FIFO is opened without waiting for a writer, which may never
// come, and is refused like everything else that is not a regular file.
Opening openPictureFile(const char *fn, FILE **f);

} // namespace orbelle
