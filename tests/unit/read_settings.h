/* A read with the reader's settings, through one of the sources and one of the three reads, made
   in C over the public interface alone: the tests of the alpha rule, premultiplied output,
   the resolution and truncated pictures hold what it returns to their references. */
#ifndef ORBELLE_READ_SETTINGS_H
#define ORBELLE_READ_SETTINGS_H

#include <orbelle/bmp.h>

#ifdef __cplusplus
extern "C" {
#endif

enum read_source
{
    READ_FROM_MEMORY, /* seeks, length known */
    READ_FROM_FILE, /* a temporary file: seeks, length known */
    READ_FROM_SEEKING_IO, /* callbacks that seek, length unknown */
    READ_FROM_STREAM_IO /* callbacks that cannot seek: read once */
};
enum read_call
{
    READ_INTO_BUFFER,
    READ_ALLOC,
    READ_ROWS
};

struct read_request
{
    const unsigned char *bytes;
    size_t size;
    int source; /* a read_source */
    int call; /* a read_call */
    int alpha_rule; /* an orbelle_bmp_alpha_rule */
    int keep_truncated;
    orbelle_bmp_layout layout;
};

struct read_result
{
    orbelle_bmp_error open, read;
    orbelle_bmp_error found_error, rows_error; /* of orbelle_bmp_alpha_found and _rows_read */
    int alpha_found, rows_read;
    unsigned char *pixels; /* the layout's bytes, from malloc (NULL where the read gave none) */
    size_t size;
    int rows_handed; /* by read_rows, each once */
};

/* Opens the bytes as the request says and reads them once. */
void read_with_settings(const struct read_request *request, struct read_result *result);

#ifdef __cplusplus
}
#endif

#endif
