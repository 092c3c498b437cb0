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

// At the picture's own size: each piece converted where its rows belong in the output.
struct WholeRows
{
    const PixelFormat *fmt;
    const RowLayout *rows;
    Output *out;
};
RowSink wholeRowsSink(WholeRows *sink);

// Smaller: each piece converted into `made` channels, in place or into scratch, then into the scaler: the
// alpha-weighted one for 4 channels, else the plain one.
struct ShrunkRows
{
    const PixelFormat *fmt;
    Channels made;
    RowScaler *scaler;
    AlphaScaler *alphaScaler; // instead of scaler
    unsigned char *scratch; // nullptr where pieces are converted in place
    Output *out;
};
// Starts the sink for the picture's rows into out, its scaler and the scratch its conversion needs.
// NO_MEMORY without them; finishShrunkRows releases them either way.
orbelle_bmp_error startShrunkRows(ShrunkRows *sink, const PixelFormat *fmt, Channels made,
                                  const RowLayout &rows, Output *out);
void finishShrunkRows(ShrunkRows *sink);
RowSink shrunkRowsSink(ShrunkRows *sink);

} // namespace orbelle
