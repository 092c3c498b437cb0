// Icons and cursors: the directory of entries an open finds where a BMP's file header would be,
// and the chosen entry made into a 32-bit BMP with alpha in memory, which every read then works
// from like any other picture.
#pragma once

#include "bmp_headers.h"
#include "read_picture.h"
#include "source.h"

#include <orbelle/bmp.h>

#include <cstddef>
#include <cstdint>

namespace orbelle {

struct IconDirectory
{
    orbelle_bmp_entry *entries; // from malloc; nullptr for a BMP
    int count;
    int chosen; // -1 until an entry is chosen
    bool png; // the chosen entry is a PNG, which the reads refuse
    bool made; // the chosen entry's pixels are in block
    std::uint64_t end; // of the directory, from the source's first byte
    std::uint64_t position; // where a source that cannot seek stands
    unsigned char *block; // the chosen entry as a 32-bit BMP, from malloc
    orbelle_bmp_info info; // the chosen entry's, as get_info tells it
    MemoryState memory; // over block
};

// Reads the directory from the source, whose first bytes readHeaders has taken (in h), and for a
// source that can seek whether each entry is a PNG. The directory is checked against the source's
// length or the limits before it is allocated.
orbelle_bmp_error openIconDirectory(const Source &source, const orbelle_bmp_limits &limits,
                                    const BmpHeaders &h, IconDirectory *d);
// The entry an open chooses: most pixels, then most bits, the first of equals.
int defaultEntry(const IconDirectory &d);
// Makes entry index the chosen one and examines it into *picture, whose info then tells the entry's.
orbelle_bmp_error chooseIconEntry(const Source &source, const orbelle_bmp_limits &limits, int index,
                                  IconDirectory *d, Picture *picture);
// Where the reads of the chosen entry come from.
inline Source iconSource(IconDirectory *d) { return memorySource(&d->memory); }
// Releases what the directory holds and empties it.
void closeIconDirectory(IconDirectory *d);

} // namespace orbelle
