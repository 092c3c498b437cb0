// The sinks of the row loop, fed alike by every producer (row_reader.h): each converts the pieces
// it takes (pixel_format.h) and puts them where they go. WholeRows, at the picture's own size,
// converts them into the caller's buffer or row; ShrunkRows converts them for the scaler, whose
// rows then go to the output stage (row_output.h).
#pragma once

#include "pixel_format.h"
#include "row_layout.h"
#include "row_output.h"
#include "row_reader.h"
#include "scale_down.h"
#include "scale_down_alpha.h"

namespace orbelle {

// Plain 32-bit pixels whose fourth byte is alpha only if any is nonzero: converted as opaque until
// a piece brings one, then as `alpha`, what the sink had made before fixed up (those pixels all had
// alpha 0). Rows already handed to the caller's callback stay as they went.
struct AlphaWatch
{
    const PixelFormat *alpha; // the pixels with their fourth byte as alpha; nullptr: not watching
    bool found; // a nonzero fourth byte has come
};

// At the picture's own size: each piece converted where its rows belong in the output.
struct WholeRows
{
    const PixelFormat *fmt;
    const RowLayout *rows;
    Output *out;
    AlphaWatch watch;
};
RowSink wholeRowsSink(WholeRows *sink);
// The stored rows from `held` on, which the source lacks, made transparent black: in the buffer,
// or each handed to the callback. Part of row `held` may have come already: it is made again.
void fillWholeRows(WholeRows *sink, std::size_t held);

// Smaller: each piece converted into `made` channels, in place or into scratch, then into the scaler: the
// alpha-weighted one for 4 channels, else the plain one. A 3-channel output from 4 made channels
// drops the alpha of the scaler's rows.
struct ShrunkRows
{
    const PixelFormat *fmt;
    Channels made;
    RowScaler *scaler;
    AlphaScaler *alphaScaler; // instead of scaler
    unsigned char *scratch; // nullptr where pieces are converted in place
    Output *out;
    AlphaWatch watch;
    std::size_t width, height; // of the source picture
    bool topDown; // the source rows, and so the scaler's, come top row first
    std::size_t rowsMade; // by the scaler so far
    orbelle_bmp_error failed; // why the sink stopped the rows, where it did
};
// Starts the sink for the picture's rows into out, its scaler and the scratch its conversion needs.
// NO_MEMORY without them; finishShrunkRows releases them either way. alphaLater: the plain scaler
// until the watch finds alpha, then the alpha-weighted one (the scratch has room for 4 channels).
orbelle_bmp_error startShrunkRows(ShrunkRows *sink, const PixelFormat *fmt, Channels made,
                                  const RowLayout &rows, Output *out, bool alphaLater);
void finishShrunkRows(ShrunkRows *sink);
RowSink shrunkRowsSink(ShrunkRows *sink);
// As fillWholeRows, into the scaler (which must be the alpha-weighted one where part of a row may
// have come): transparent black, or opaque black for a 3-channel output.
void fillShrunkRows(ShrunkRows *sink, std::size_t held);

} // namespace orbelle
