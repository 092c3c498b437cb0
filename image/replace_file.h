// A file replaced whole: written under a new name beside it, then renamed over it.
#pragma once

#include <cstdio>

namespace orbelle {

// A new file beside path, empty, open for writing in binary mode; its name is the caller's to free.
struct NewFile
{
    std::FILE *stream;
    char *name;
};

enum class Making
{
    made,
    cannotMake, // the folder is not there or not writable, or no name is free
    notAFile, // path names a folder, a device, a FIFO...: never replaced
    noMemory, // for the name
};

Making makeFileBeside(const char *path, NewFile *file);
// Flushes the new file to the disk, closes it and renames it to path; true when all of it worked.
// Either way the stream is closed, and on failure the new name removed.
bool replaceWith(NewFile *file, const char *path);
// Closes the new file and removes it.
void discard(NewFile *file);

} // namespace orbelle
