// The sinks of the row loop: stored pieces made the caller's pixels at the picture's own size, or
// made red, green, blue and shrunk on the way.
#pragma once

#include "pixel_format.h"
#include "row_layout.h"
#include "row_output.h"
#include "row_reader.h"
#include "scale_down.h"

namespace orbelle {

// At the picture's own size: each piece goes where its rows belong in the output.
struct WholeRows
{
    const PixelFormat *fmt;
    const RowLayout *rows;
    Output *out;
};
RowSink wholeRowsSink(WholeRows *sink);

// Smaller: each row's pixels red, green, blue where they were read (24-bit ones) or in `apart`,
// a piece's worth of scratch, and into the scaler, whose rows go to the output.
struct ShrunkRows
{
    const PixelFormat *fmt;
    RowScaler *scaler;
    unsigned char *apart;
    Output *out;
};
RowSink shrunkRowsSink(ShrunkRows *sink);
// The scaler's rows into the output.
ScaledRows scaledRowsTo(Output *out);

} // namespace orbelle
