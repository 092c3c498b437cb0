#include "file_position.h"

#include <limits>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace orbelle {

namespace {

#ifdef _WIN32
using Offset = __int64;
int seekTo(FILE *f, Offset offset, int whence) { return _fseeki64(f, offset, whence); }
Offset tell(FILE *f) { return _ftelli64(f); }
#else
// off_t is 64-bit on every build: the project compiles with _FILE_OFFSET_BITS=64.
using Offset = off_t;
int seekTo(FILE *f, Offset offset, int whence) { return fseeko(f, offset, whence); }
Offset tell(FILE *f) { return ftello(f); }
#endif
static_assert(sizeof(Offset) == 8, "file offsets are 64-bit");

} // namespace

bool streamPosition(FILE *f, std::uint64_t *position)
{
    const Offset at = tell(f);
    if (at < 0)
        return false;
    *position = static_cast<std::uint64_t>(at);
    return true;
}

bool streamEnd(FILE *f, std::uint64_t *end)
{
    return seekTo(f, 0, SEEK_END) == 0 && streamPosition(f, end);
}

bool seekStream(FILE *f, std::uint64_t offset)
{
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<Offset>::max()))
        return false;
    return seekTo(f, static_cast<Offset>(offset), SEEK_SET) == 0;
}

} // namespace orbelle
