// The read dispatch, between the C interface and the row loop. An open reads the headers and
// works out once how the pixels are stored and where the rows lie; each read moves the source to
// the first row, picks the rows' producer and the sink, and runs the row loop.
#pragma once

#include "bmp_headers.h"
#include "pixel_format.h"
#include "row_layout.h"
#include "row_output.h"
#include "source.h"

#include <orbelle/bmp.h>

namespace orbelle {

// What an open found out, for every read after.
struct Picture
{
    BmpHeaders headers;
    PixelFormat fmt;
    RowLayout rows;
};

// The headers from the source's start, checked against its length or, where that is unknown, the
// limits; the info in picture->headers is set as far as the source goes, whatever is returned.
orbelle_bmp_error examinePicture(const Source &source, const orbelle_bmp_limits &limits, Picture *picture);

// The conversion of one read into out, whose layout planOutput checked: the picture's format with
// the colour table laid out in the channels it writes, which it returns. fmt points at table.
Channels readFormat(const Picture &picture, const Output &out, PixelFormat *fmt, ColourTable *table);

// One read of an open picture into out, whose layout planOutput checked, from wherever the source
// was left. The limits bound a run-length stream of unknown length.
orbelle_bmp_error readPicture(const Source &source, const orbelle_bmp_limits &limits, const Picture &picture,
                              Output *out);

} // namespace orbelle
