// What each of the decoder's errors means, in the words a program may show its user.
#include <orbelle/bmp.h>

#include <cstring>

const char *orbelle_bmp_describe(orbelle_bmp_error error)
{
    // A C caller may pass any int, which C++ may not hold in the enum: taken as the int it is.
    int code = 0;
    static_assert(sizeof code == sizeof error);
    std::memcpy(&code, &error, sizeof code);
    switch (code) {
    case ORBELLE_BMP_OK: return "The picture can be read";
    case ORBELLE_BMP_CANNOT_OPEN: return "Could not open input file";
    case ORBELLE_BMP_CANNOT_READ: return "Cannot read the picture file";
    case ORBELLE_BMP_NOT_BMP: return "Not a BMP file";
    case ORBELLE_BMP_TRUNCATED: return "Picture file is truncated";
    case ORBELLE_BMP_PALETTED: return "Cannot handle paletted image";
    case ORBELLE_BMP_COMPRESSED: return "Cannot handle compressed image";
    case ORBELLE_BMP_HEADER_KIND: return "Cannot handle this kind of BMP header";
    case ORBELLE_BMP_BIT_COUNT: return "Cannot handle this number of bits per pixel";
    case ORBELLE_BMP_OFFSET_IN_HEADERS: return "Picture data offset lies inside the headers";
    case ORBELLE_BMP_OFFSET_PAST_END: return "Picture data offset lies beyond the end of the file";
    case ORBELLE_BMP_NO_PIXELS: return "Picture has no pixels";
    case ORBELLE_BMP_TOO_LARGE: return "Picture is too large";
    case ORBELLE_BMP_NO_MEMORY: return "Not enough memory for the picture";
    case ORBELLE_BMP_SIZE_OUT_OF_RANGE: return "The size asked for is not within the picture's own";
    case ORBELLE_BMP_NOT_OPEN: return "No picture is open";
    case ORBELLE_BMP_BAD_ARGUMENT: return "An argument is missing or out of range";
    case ORBELLE_BMP_CANNOT_REREAD: return "The picture's source cannot be read again";
    case ORBELLE_BMP_OVER_LIMIT: return "Picture is larger than the reader's limits";
    case ORBELLE_BMP_BUFFER_TOO_SMALL: return "The buffer is too small for the layout";
    case ORBELLE_BMP_STOPPED: return "The row callback stopped the read";
    case ORBELLE_BMP_BUSY: return "The reader is busy with a read of its own";
    case ORBELLE_BMP_CANNOT_WRITE: return "Could not write the picture";
    }
    return "Unknown error";
}
