// Where a picture's rows lie, checked against the source's length or the caller's limits.
#pragma once

#include "bmp_headers.h"
#include "row_layout.h"
#include "source.h"

#include <orbelle/bmp.h>

namespace orbelle {

// Where the rows lie: they must begin after the headers and fit in the source's length or the
// limits, before anything is allocated. Sets the info's size once it is a picture's. With
// keepTruncated, rows that a source of known length holds only in part, or not at all, pass: each
// read then stops where the source ends.
orbelle_bmp_error layRows(BmpHeaders *h, const Source &source, const orbelle_bmp_limits &limits,
                          bool keepTruncated, RowLayout *rows);

} // namespace orbelle
