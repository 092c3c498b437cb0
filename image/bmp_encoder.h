// The writer's encoder: a caller's picture checked and planned as a BMP file, then its headers and
// rows made a piece at a time into a sink, or straight into a block that holds the whole file.
#pragma once

#include <orbelle/bmp.h>

#include <cstddef>
#include <cstdint>

namespace orbelle {

// A picture planned as a file: every size checked against BMP's fields and the machine.
struct Encoding
{
    const orbelle_bmp_picture *picture;
    int bits; // of a file pixel: 1, 4, 8, 24 or 32
    std::int32_t xResolution;
    std::int32_t yResolution;
    std::size_t inPixelBytes; // of a caller's pixel: 1 for indices
    std::size_t inStride;
    std::uint32_t pixelOffset; // the headers', the masks' and the table's bytes
    std::uint32_t rowBytes; // a file row, padding included
    std::uint32_t fileBytes;
};

// The picture's and the options' checks, then its plan: ORBELLE_BMP_OK, BAD_ARGUMENT, NO_PIXELS or
// TOO_LARGE as bmp.h lists them. options may be null.
orbelle_bmp_error planEncoding(const orbelle_bmp_picture *picture, const orbelle_bmp_write_options *options,
                               Encoding *plan);

// Takes the file's next size bytes; false when it could not, which ends the write.
struct ByteSink
{
    bool (*put)(void *self, const unsigned char *data, std::size_t size);
    void *self;
};

// The whole file into sink, in pieces of whole rows through a buffer of the encoder's own:
// ORBELLE_BMP_OK, ORBELLE_BMP_NO_MEMORY (the buffer) or ORBELLE_BMP_CANNOT_WRITE (the sink).
orbelle_bmp_error encodeTo(const Encoding &plan, ByteSink sink);
// The whole file into the plan's fileBytes at out, with no buffer between.
void encodeInto(const Encoding &plan, unsigned char *out);

} // namespace orbelle
