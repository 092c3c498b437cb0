/* Orbelle's BMP decoder, its C interface: Windows device-independent bitmaps of 16, 24 and 32
   bits a pixel, read from a file, a stream, memory or the caller's callbacks, at the picture's
   own size or at any smaller one (each output pixel the exact average of the area it covers), in
   the layout the caller asks for, into the caller's buffer, a block of its own or row by row. It
   prints nothing, never ends the process and keeps no state outside the reader it is given.
   Every function takes a null pointer without harm: it is an error, never a crash. C99; C++
   programs get the C++ interface (orbelle/bmp.hpp) with it. */
#ifndef ORBELLE_BMP_H
#define ORBELLE_BMP_H

#include <orbelle/bmp_export.h>
#include <orbelle/bmp_version.h>

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Why a picture cannot be read; ORBELLE_BMP_OK when it can. The values are part of the interface:
   new ones are only ever added at the end. */
typedef enum orbelle_bmp_error {
    ORBELLE_BMP_OK = 0,
    ORBELLE_BMP_CANNOT_OPEN,        /* nothing by that name, or nothing this process may open */
    ORBELLE_BMP_CANNOT_READ,        /* a path that is not a regular file, a stream that gives no bytes, a failed seek */
    ORBELLE_BMP_NOT_BMP,            /* the picture does not begin with the letters B and M */
    ORBELLE_BMP_TRUNCATED,          /* the source ends before the headers or the pixels do */
    ORBELLE_BMP_PALETTED,           /* a colour table: 1-, 4- and 8-bit pictures, and any that announces one */
    ORBELLE_BMP_COMPRESSED,         /* a compression other than none and bit fields */
    ORBELLE_BMP_HEADER_KIND,        /* an info header shorter than 40 bytes (OS/2 1.x) */
    ORBELLE_BMP_BIT_COUNT,          /* a pixel size other than 16, 24 or 32 bits */
    ORBELLE_BMP_OFFSET_IN_HEADERS,  /* the pixels would begin inside the headers or the bit-field masks */
    ORBELLE_BMP_OFFSET_PAST_END,    /* the pixels would begin past the end of the source */
    ORBELLE_BMP_NO_PIXELS,          /* a width of 0 or less, or a height of 0 */
    ORBELLE_BMP_TOO_LARGE,          /* a size this machine cannot address */
    ORBELLE_BMP_NO_MEMORY,          /* the reader, the pixels or the scratch do not fit in memory */
    ORBELLE_BMP_SIZE_OUT_OF_RANGE,  /* a read asked for a size outside 1..width by 1..height */
    ORBELLE_BMP_NOT_OPEN,           /* a read before a successful open */
    ORBELLE_BMP_BAD_ARGUMENT,       /* a null pointer, an unknown format or order, a stride too small, the reader's own stream */
    ORBELLE_BMP_CANNOT_REREAD,      /* a second read of a source that cannot seek */
    ORBELLE_BMP_OVER_LIMIT,         /* a source of unknown length whose headers go past the reader's limits */
    ORBELLE_BMP_BUFFER_TOO_SMALL,   /* the caller's buffer is shorter than the layout needs */
    ORBELLE_BMP_STOPPED             /* the row callback asked the read to stop */
} orbelle_bmp_error;

/* What the error means, in a short sentence with no full stop and no newline; never NULL. */
ORBELLE_BMP_API const char *orbelle_bmp_describe(orbelle_bmp_error error);
/* The library's version at run time, "MAJOR.MINOR.PATCH". */
ORBELLE_BMP_API const char *orbelle_bmp_version(void);

/* One picture, open between its two phases: an open reads and checks the headers, a read makes
   the pixels, as often as the source allows. */
typedef struct orbelle_bmp_reader orbelle_bmp_reader;

/* A reader with the default limits and nothing open; NULL when there is no memory for one. */
ORBELLE_BMP_API orbelle_bmp_reader *orbelle_bmp_create(void);
/* Closes what the reader opened and releases it; NULL is taken. */
ORBELLE_BMP_API void orbelle_bmp_destroy(orbelle_bmp_reader *reader);

/* Sources. Each open first closes what the reader had open. */

/* The regular file at path (anything else is refused at once, a FIFO without waiting for a
   writer); the file stays open until the reader opens another or goes. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_open_path(orbelle_bmp_reader *reader, const char *path);
/* A picture that begins at the stream's current position, in a stream the caller opened in
   binary mode and keeps: the reader never closes it. A stream that can seek (a file) is read as
   often as the caller likes; one that cannot (a pipe, standard input) once. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_open_file(orbelle_bmp_reader *reader, FILE *stream);
/* The size bytes at data, which must stay there until the reader opens another or goes. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_open_memory(orbelle_bmp_reader *reader, const void *data,
                                                          size_t size);

/* The caller's callbacks. read copies up to size bytes to buffer and returns how many: fewer only
   at the end or on an error. seek, which may be NULL (the source is then read once), moves to
   offset bytes from the picture's first byte and returns 0 on success. The structure is copied;
   user is handed to both. */
typedef struct orbelle_bmp_io {
    size_t (*read)(void *user, void *buffer, size_t size);
    int (*seek)(void *user, uint64_t offset);
    void *user;
} orbelle_bmp_io;
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_open_io(orbelle_bmp_reader *reader, const orbelle_bmp_io *io);

/* The stream the picture is read from (a path's or the caller's), or NULL. */
ORBELLE_BMP_API FILE *orbelle_bmp_stream(const orbelle_bmp_reader *reader);

/* Where the source's length is unknown (a stream that cannot seek, callbacks), the headers are
   held to these instead: a picture wider, taller, or whose pixels end further from its first
   byte is ORBELLE_BMP_OVER_LIMIT, refused before anything is allocated for it. The defaults:
   ORBELLE_BMP_DEFAULT_MAX_SIDE pixels a side and ORBELLE_BMP_DEFAULT_MAX_BYTES bytes. */
#define ORBELLE_BMP_DEFAULT_MAX_SIDE (UINT32_C(1) << 24)
#define ORBELLE_BMP_DEFAULT_MAX_BYTES (UINT64_C(1) << 30)
typedef struct orbelle_bmp_limits {
    uint32_t max_width;
    uint32_t max_height;
    uint64_t max_bytes;
} orbelle_bmp_limits;
ORBELLE_BMP_API void orbelle_bmp_default_limits(orbelle_bmp_limits *limits);
/* For the opens that come after. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_set_limits(orbelle_bmp_reader *reader,
                                                         const orbelle_bmp_limits *limits);

/* What the headers say, filled in as far as the source goes whatever the open returned: the file
   header's five fields as read, low byte first, and how many of them the source holds whole (a
   source cut inside them has the first ones only; the others are 0); width and height are the
   picture's once the open has returned ORBELLE_BMP_OK. */
typedef struct orbelle_bmp_info {
    uint16_t bf_type;
    uint32_t bf_size;
    uint16_t bf_reserved1;
    uint16_t bf_reserved2;
    uint32_t bf_off_bits;
    int file_fields_read;
    uint32_t info_size;       /* the info header's size: 40, 52, 56, 64, 108, 124 ... */
    int width;
    int height;               /* positive whichever way the rows are stored */
    int top_down;             /* the rows are stored top row first */
    unsigned bits_per_pixel;  /* as stored */
    uint32_t compression;     /* as stored: 0 none, 3 bit fields, ... */
    uint32_t colours;         /* entries of the colour table the headers announce; 0: none */
    int has_alpha;            /* the pixels carry an alpha that RGBA and BGRA output keep */
} orbelle_bmp_info;
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_get_info(const orbelle_bmp_reader *reader, orbelle_bmp_info *info);

/* The caller's layout: a size from 1 x 1 up to the picture's own (a smaller picture is shrunk as
   its rows are read, so that it is never whole in memory), the bytes of a pixel (alpha 255 where
   the picture has none), the rows' order, and the bytes from one row's start to the next. The
   bytes between a row's pixels and its stride are zeros. */
typedef enum orbelle_bmp_format { ORBELLE_BMP_RGB, ORBELLE_BMP_RGBA, ORBELLE_BMP_BGR, ORBELLE_BMP_BGRA } orbelle_bmp_format;
typedef enum orbelle_bmp_order { ORBELLE_BMP_BOTTOM_UP, ORBELLE_BMP_TOP_DOWN } orbelle_bmp_order;
#define ORBELLE_BMP_STRIDE_TIGHT ((size_t)0)     /* width times the pixel's bytes */
#define ORBELLE_BMP_STRIDE_ALIGN4 ((size_t)-1)   /* that rounded up to a multiple of 4, as in BMP files and GL's default */
typedef struct orbelle_bmp_layout {
    int width;
    int height;
    orbelle_bmp_format format;
    orbelle_bmp_order order;
    size_t stride;            /* ORBELLE_BMP_STRIDE_TIGHT, ORBELLE_BMP_STRIDE_ALIGN4, or the caller's own */
} orbelle_bmp_layout;

/* The bytes the layout takes: its stride times its height. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_buffer_size(const orbelle_bmp_reader *reader,
                                                          const orbelle_bmp_layout *layout, size_t *size);
/* Makes the pixels in the size bytes at buffer, which must hold at least the layout's size. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_read(orbelle_bmp_reader *reader, const orbelle_bmp_layout *layout,
                                                   void *buffer, size_t size);
/* Makes the pixels in a block from malloc, the caller's to release with orbelle_bmp_free (or
   free); *pixels and *size (which may be NULL) are set only when it returns ORBELLE_BMP_OK. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_read_alloc(orbelle_bmp_reader *reader,
                                                         const orbelle_bmp_layout *layout,
                                                         unsigned char **pixels, size_t *size);
/* Releases a block of orbelle_bmp_read_alloc; NULL is taken. */
ORBELLE_BMP_API void orbelle_bmp_free(void *pixels);

/* Hands each row to fn as soon as it is made, stride bytes (padding included) that stay the
   reader's, with its index y in the layout's order; rows come in the order the source stores
   them. A nonzero return stops the read with ORBELLE_BMP_STOPPED. */
typedef int (*orbelle_bmp_row_fn)(void *user, int y, const unsigned char *row);
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_read_rows(orbelle_bmp_reader *reader,
                                                        const orbelle_bmp_layout *layout,
                                                        orbelle_bmp_row_fn fn, void *user);

#ifdef __cplusplus
}
#include <orbelle/bmp.hpp>
#endif

#endif
