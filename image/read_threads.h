// Whole reads on several threads, where the caller asks for them (orbelle_bmp_set_threads): the
// picture's rows in bands, each read and converted on a thread of its own from a second reader of
// the same source, into its own rows of the caller's buffer.
#pragma once

#include "read_picture.h"

namespace orbelle {

// readPicture, on up to `threads` threads where the read is whole, into a buffer, of stored rows,
// from memory or a path; on the caller's thread alone otherwise, or where the picture is too
// small to share. A band whose thread cannot start is read on the caller's thread.
orbelle_bmp_error readPictureOnThreads(const Source &source, const orbelle_bmp_limits &limits,
                                       const Picture &picture, Output *out, int threads);

} // namespace orbelle
