// The read dispatch, between the C interface and the row loop. An open reads the headers and
// works out once how the pixels are stored and where the rows lie; each read moves the source to
// the first row, picks the rows' producer and the sink, and runs the row loop.
#pragma once

#include "bmp_headers.h"
#include "pixel_format.h"
#include "row_layout.h"
#include "row_output.h"
#include "row_sinks.h"
#include "source.h"

#include <orbelle/bmp.h>

namespace orbelle {

// What an open found out, for every read after.
struct Picture
{
    BmpHeaders headers;
    PixelFormat fmt;
    RowLayout rows;
    bool rowsMayLack; // the source may end before the rows do: its length is unknown or too short
};

// The reader's settings that the open and the reads follow.
struct ReadOptions
{
    orbelle_bmp_alpha_rule alphaRule; // for plain 32-bit pixels
    bool keepTruncated; // rows the source lacks are made transparent black
};

// What a read found out.
struct ReadFindings
{
    bool alpha; // the pixels carried alpha
    std::size_t rowsRead; // rows taken from the source, in its order
};

// The headers from the source's start, checked against its length or, where that is unknown, the
// limits; the info in picture->headers is set as far as the source goes, whatever is returned.
orbelle_bmp_error examinePicture(const Source &source, const orbelle_bmp_limits &limits,
                                 const ReadOptions &options, Picture *picture);

// The conversion of one read into out, whose layout planOutput checked: the picture's format with
// the colour table laid out in the channels it writes, which it returns. fmt points at table.
Channels readFormat(const Picture &picture, const Output &out, PixelFormat *fmt, ColourTable *table);

// How one read converts the picture into out: the format as the alpha rule takes the fourth byte,
// its colour table laid out in the channels it writes, and under IF_ANY the watch. fmt and the
// watch point into the structure, which stays where it was planned.
struct Conversion
{
    PixelFormat fmt;
    PixelFormat withAlpha; // the plain 32-bit format with its fourth byte as alpha
    ColourTable table;
    Channels made;
    AlphaWatch watch;
    bool alphaKnown; // from the masks or the rule, before any row
    bool alphaLater; // a shrunk read starts with the plain scaler and may switch
};
// keep: rows the source lacks are to be made. anyAlpha: under IF_ANY, whether a look through the
// rows found a nonzero fourth byte; nullptr where the rows are watched as they come.
void planConversion(const Picture &picture, const ReadOptions &options, const Output &out, bool keep,
                    const bool *anyAlpha, Conversion *c);

// One read of an open picture into out, whose layout planOutput checked, from wherever the source
// was left. The limits bound a run-length stream of unknown length. Kept truncated, the output
// is whole and the read returns TRUNCATED where the source lacks rows.
orbelle_bmp_error readPicture(const Source &source, const orbelle_bmp_limits &limits, const Picture &picture,
                              const ReadOptions &options, Output *out, ReadFindings *found);

} // namespace orbelle
