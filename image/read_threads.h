// Whole reads on several threads, where the caller asks for them (orbelle_bmp_set_threads): the
// picture's rows in bands, each read and converted on a thread of its own from a second reader of
// the same source, into its own rows of the caller's buffer.
#pragma once

#include "read_picture.h"

namespace orbelle {

// readPicture, on up to `threads` threads where the read is whole, into a buffer, of stored rows,
// from memory or a path, and each row's pixels depend on that row alone; on the caller's thread
// alone otherwise (truncated pictures kept, plain 32-bit pixels under the IF_ANY rule), or where
// the picture is too small to share. A band whose thread cannot start is read on the caller's.
orbelle_bmp_error readPictureOnThreads(const Source &source, const orbelle_bmp_limits &limits,
                                       const Picture &picture, const ReadOptions &options, Output *out,
                                       ReadFindings *found, int threads);

} // namespace orbelle
