// The box filter into a whole block, for the tests and benchmarks: the decoder only ever streams
// the smaller rows to a sink (scale_down.h), so the block is a sink of their own, not the library's.
#pragma once

#include "row_layout.h"
#include "scale_down.h"

#include <cstddef>
#include <cstring>

namespace orbelle {

// A scale into the block at dst, which holds a dw x dh picture in the loader's layout: rows
// bottom-up, each padded with zeros to a multiple of 4 bytes. Each row is written at its place
// as the scaler hands it over; the scratch goes with the object.
class BlockScale
{
public:
    BlockScale(unsigned char *dst, std::size_t sw, std::size_t sh, std::size_t dw, std::size_t dh,
               bool topFirst)
        : block_(dst), dw_(dw), stride_(static_cast<std::size_t>(paddedRowBytes(dw))),
          scaler_(startScale(ScaledRows{intoBlock, this}, sw, sh, dw, dh, topFirst))
    {}
    ~BlockScale() { finishScale(scaler_); }
    BlockScale(const BlockScale &) = delete;
    BlockScale &operator=(const BlockScale &) = delete;

    // nullptr where startScale refused the sizes.
    RowScaler *scaler() const { return scaler_; }

private:
    static void intoBlock(void *context, std::size_t y, const unsigned char *rgb)
    {
        const auto *s = static_cast<const BlockScale *>(context);
        unsigned char *out = s->block_ + y * s->stride_;
        std::memcpy(out, rgb, 3 * s->dw_);
        std::memset(out + 3 * s->dw_, 0, s->stride_ - 3 * s->dw_);
    }

    unsigned char *block_;
    std::size_t dw_, stride_;
    RowScaler *scaler_; // the sink's context is this object, so it cannot move
};

// Shrinks the sw x sh picture in the block at pix to dw x dh in place: the result takes the start
// of the block. Returns false, with the block untouched, when the scale cannot start. In place
// holds because the scaler takes rows bottom first, in order, and hands output row y over once
// its last source row j is in and before row j + 1 is read; j >= y, and output rows are no
// longer than source rows, so row y ends before source row j + 1 begins.
inline bool scaleDownInPlace(unsigned char *pix, std::size_t sw, std::size_t sh, std::size_t dw,
                             std::size_t dh)
{
    const BlockScale s(pix, sw, sh, dw, dh, false);
    if (s.scaler() == nullptr)
        return false;
    scaleRows(s.scaler(), pix, static_cast<std::size_t>(paddedRowBytes(sw)), sh);
    return true;
}

} // namespace orbelle
