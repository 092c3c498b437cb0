/* Orbelle's BMP decoder, its C interface: Windows and OS/2 device-independent bitmaps, read from
   a file, a stream, memory or the caller's callbacks, at the picture's own size or at any smaller
   one (each output pixel the exact average of the area it covers), in the layout the caller asks
   for, into the caller's buffer, a block of its own or row by row. It prints nothing, never ends
   the process and keeps no state outside the reader it is given. Every function takes a null
   pointer without harm: it is an error, never a crash. C99; C++ programs get the C++ interface
   (orbelle/bmp.hpp) with it.

   What it reads:
   - info headers of 12 bytes (OS/2 1.x, 3-byte table entries), 16 to 64 (OS/2 2.x; there
     compression 3 is Huffman 1-D and 4 is 24-bit run lengths, both ORBELLE_BMP_COMPRESSED), and
     40, 52, 56, 108 and 124 bytes (Windows);
   - 1-, 2-, 4- and 8-bit pixels through the colour table: biClrUsed 0 means the full table, and
     only entries that lie before the pixels (bfOffBits) and within the file count. An index past
     them is black, opaque; no index ever reads outside the table. A table beside 16-, 24- or 32-bit
     pixels is ignored;
   - run lengths of 8 and 4 bits (RLE8, RLE4), bottom-up as BMP defines them: a run-length picture
     stored top row first is ORBELLE_BMP_COMPRESSED. Pixels the stream never paints (those a delta
     jumps over, the rest of a row an end of line leaves, everything after an end of picture or the
     stream's end) are transparent black (0, 0, 0, 0) in RGBA and BGRA, and the table's first colour
     in RGB and BGR. A run past its row's end is cut there, a delta past the last row ends the
     picture; a stream that ends early is no error;
   - 16- and 32-bit pixels under masks (bit fields and alpha bit fields, and the masks of 52- to
     124-byte headers), plain ones as 5-5-5 and 8-8-8. Each channel value v of a channel whose largest
     value is max becomes (255 v + max / 2) / max, the nearest byte. Alpha is the alpha mask's channel
     where bit fields give one (ARGB1555, ARGB4444, V4 and V5 headers' masks): has_alpha says so.
     The fourth byte of a plain 32-bit pixel (no bit fields) is never alpha: BMP reserves it, and
     whether any pixel sets it is known only once every row has been read;
   - JPEG and PNG inside a BMP are ORBELLE_BMP_COMPRESSED.

   Smaller pictures are exact area averages: a source pixel's weight w in an output pixel is the
   part of it inside, in whole units, and each value is rounded once, halves up (round(n / d) =
   floor(n / d + 1/2)). Without alpha each channel is round(sum(w c) / W), W the sum of the weights.
   RGBA and BGRA of a picture with alpha (has_alpha, or run lengths, whose unpainted pixels are
   transparent) average colours weighted by alpha, so that transparent pixels do not darken their
   neighbours: alpha = round(sum(w a) / W), colour = round(sum(w a c) / sum(w a)), and 0 where
   sum(w a) = 0, a fully transparent area. */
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

/* Within 1.x the interface only grows: functions and enum values are added, none is removed or
   changes. The structures below, which the caller allocates, carry no size and so never change:
   a new setting or a new fact comes with functions of its own.

   Why a picture cannot be read; ORBELLE_BMP_OK when it can. The values are part of the interface:
   new ones are only ever added at the end. */
enum orbelle_bmp_error
{
    ORBELLE_BMP_OK = 0,
    ORBELLE_BMP_CANNOT_OPEN, /* nothing by that name, or nothing this process may open */
    ORBELLE_BMP_CANNOT_READ, /* not a regular file, or a stream that cannot be read or moved */
    ORBELLE_BMP_NOT_BMP, /* the picture does not begin with the letters B and M */
    ORBELLE_BMP_TRUNCATED, /* the source ends before the headers or the pixels do */
    ORBELLE_BMP_PALETTED, /* never returned now: the Orbelle viewer's word for pictures with a table */
    ORBELLE_BMP_COMPRESSED, /* a compression the decoder does not read (see above) */
    ORBELLE_BMP_HEADER_KIND, /* an info header of a size no writer uses: below 12, or 13 to 15 bytes */
    ORBELLE_BMP_BIT_COUNT, /* a pixel size the compression does not take */
    ORBELLE_BMP_OFFSET_IN_HEADERS, /* the pixels would begin inside the headers or the bit-field masks */
    ORBELLE_BMP_OFFSET_PAST_END, /* the pixels would begin past the end of the source */
    ORBELLE_BMP_NO_PIXELS, /* a width of 0 or less, or a height of 0 */
    ORBELLE_BMP_TOO_LARGE, /* a size this machine cannot address */
    ORBELLE_BMP_NO_MEMORY, /* the reader, the pixels or the scratch do not fit in memory */
    ORBELLE_BMP_SIZE_OUT_OF_RANGE, /* a read asked for a size outside 1..width by 1..height */
    ORBELLE_BMP_NOT_OPEN, /* a read before a successful open */
    ORBELLE_BMP_BAD_ARGUMENT, /* a null pointer, a bad format, order or stride, the reader's own stream */
    ORBELLE_BMP_CANNOT_REREAD, /* a second read of a source that cannot seek */
    ORBELLE_BMP_OVER_LIMIT, /* past the reader's limits (orbelle_bmp_limits) */
    ORBELLE_BMP_BUFFER_TOO_SMALL, /* the caller's buffer is shorter than the layout needs */
    ORBELLE_BMP_STOPPED, /* the row callback asked the read to stop */
    ORBELLE_BMP_BUSY /* a call on a reader from inside one of its own callbacks */
};

/* One picture, open between its two phases: an open reads and checks the headers, a read makes
   the pixels, as often as the source allows. */
struct orbelle_bmp_reader;

/* The caller's callbacks. read copies up to size bytes to buffer and returns how many: fewer only
   at the end or on an error; a count larger than size (such as (size_t)-1) ends the source and
   the call that read it returns ORBELLE_BMP_CANNOT_READ. seek, which may be NULL (the source is
   then read once), moves to offset bytes from the picture's first byte and returns 0 on success.
   The structure is copied; user is handed to both.

   A callback, these and the row callback alike, may call orbelle_bmp_get_info,
   orbelle_bmp_buffer_size and orbelle_bmp_stream on the reader it serves, and anything on other
   readers. An open, a read or orbelle_bmp_set_limits of its own reader returns ORBELLE_BMP_BUSY
   and changes nothing; after orbelle_bmp_destroy of its own reader the call under way returns
   ORBELLE_BMP_STOPPED and releases the reader as it returns (a read handing out rows stops at
   the next row; any other call goes on to its end first). */
struct orbelle_bmp_io
{
    size_t (*read)(void *user, void *buffer, size_t size);
    int (*seek)(void *user, uint64_t offset);
    void *user;
};

/* What a picture may cost, whatever its file claims; past them is ORBELLE_BMP_OVER_LIMIT, before
   anything is allocated for it:
   - a read's output: its stride times its height at most max_bytes, whatever the compression
     (orbelle_bmp_read, orbelle_bmp_read_alloc and orbelle_bmp_read_rows alike);
   - a run-length picture, whatever its source: width x height x 4 at most max_bytes, since every
     read paints all its pixels and its stream does not say how many there are;
   - where the source's length is unknown (a stream that cannot seek, callbacks): a picture at
     most max_width wide and max_height tall, whose colour table and stored rows end within
     max_bytes of its first byte, and a run-length stream read no further than that (and one
     byte more, which tells a stream that ends there): one that goes on is refused.
   The defaults suit pictures from anyone (an upload): ORBELLE_BMP_DEFAULT_MAX_SIDE pixels a
   side, as stb_image allows, and ORBELLE_BMP_DEFAULT_MAX_BYTES bytes, 256 MiB: 89 M pixels of
   RGB, Pillow's own bound, or 67 M of RGBA. A program that shows its user's own pictures may
   raise them. */
#define ORBELLE_BMP_DEFAULT_MAX_SIDE (UINT32_C(1) << 24)
#define ORBELLE_BMP_DEFAULT_MAX_BYTES (UINT64_C(1) << 28)
struct orbelle_bmp_limits
{
    uint32_t max_width;
    uint32_t max_height;
    uint64_t max_bytes;
};

/* What the headers say, filled in as far as the source goes whatever the open returned: the file
   header's five fields as read, low byte first, and how many of them the source holds whole (a
   source cut inside them has the first ones only; the others are 0); width and height are the
   picture's once the open has returned ORBELLE_BMP_OK. */
struct orbelle_bmp_info
{
    uint16_t bf_type;
    uint32_t bf_size;
    uint16_t bf_reserved1;
    uint16_t bf_reserved2;
    uint32_t bf_off_bits;
    int file_fields_read;
    uint32_t info_size; /* the info header's size: 12, 16, 40, 52, 56, 64, 108, 124 ... */
    int width;
    int height; /* positive whichever way the rows are stored */
    int top_down; /* the rows are stored top row first */
    unsigned bits_per_pixel; /* as stored: 1, 2, 4, 8, 16, 24, 32, even where the pixels are refused */
    uint32_t compression; /* as stored: 0 none, 1 RLE8, 2 RLE4, 3 bit fields, ...; 0 in 12 and 16 bytes */
    uint32_t colours; /* entries of the colour table the pixels go through, as above; 0: none */
    /* The pixels carry an alpha that RGBA and BGRA output keep. 0 for run-length pictures, whose
       pixels are opaque: only those the stream leaves unpainted are transparent in RGBA and BGRA
       output, which is known only once it has been read. */
    int has_alpha;
};

/* The caller's layout: a size from 1 x 1 up to the picture's own (a smaller picture is shrunk as
   its rows are read, so that it is never whole in memory), the bytes of a pixel (alpha 255 where
   the picture has none), the rows' order, and the bytes from one row's start to the next. The
   bytes between a row's pixels and its stride are zeros. */
enum orbelle_bmp_format
{
    ORBELLE_BMP_RGB,
    ORBELLE_BMP_RGBA,
    ORBELLE_BMP_BGR,
    ORBELLE_BMP_BGRA
};
enum orbelle_bmp_order
{
    ORBELLE_BMP_BOTTOM_UP,
    ORBELLE_BMP_TOP_DOWN
};
#define ORBELLE_BMP_STRIDE_TIGHT ((size_t)0) /* width times the pixel's bytes */
#define ORBELLE_BMP_STRIDE_ALIGN4 ((size_t)-1) /* that rounded up to a multiple of 4, as GL's default */
struct orbelle_bmp_layout
{
    int width;
    int height;
    /* Plain ints, of the same size in every language and with every compiler; any other value is
       ORBELLE_BMP_BAD_ARGUMENT. */
    int format; /* an orbelle_bmp_format */
    int order; /* an orbelle_bmp_order */
    size_t stride; /* ORBELLE_BMP_STRIDE_TIGHT, ORBELLE_BMP_STRIDE_ALIGN4, or the caller's own */
};

/* Takes each row as it is made: stride bytes (padding included) that stay the reader's, and its
   index y in the layout's order. A nonzero return stops the read with ORBELLE_BMP_STOPPED. */
#ifdef __cplusplus
using orbelle_bmp_row_fn = int (*)(void *user, int y, const unsigned char *row);
#else
typedef int (*orbelle_bmp_row_fn)(void *user, int y, const unsigned char *row);
/* C names the types without their tags, as C++ does by itself. */
typedef enum orbelle_bmp_error orbelle_bmp_error;
typedef struct orbelle_bmp_reader orbelle_bmp_reader;
typedef struct orbelle_bmp_io orbelle_bmp_io;
typedef struct orbelle_bmp_limits orbelle_bmp_limits;
typedef struct orbelle_bmp_info orbelle_bmp_info;
typedef enum orbelle_bmp_format orbelle_bmp_format;
typedef enum orbelle_bmp_order orbelle_bmp_order;
typedef struct orbelle_bmp_layout orbelle_bmp_layout;
#endif

/* What the error means, in a short sentence with no full stop and no newline; never NULL. */
ORBELLE_BMP_API const char *orbelle_bmp_describe(orbelle_bmp_error error);
/* The library's version at run time, "MAJOR.MINOR.PATCH". */
ORBELLE_BMP_API const char *orbelle_bmp_version(void);

/* A reader with the default limits and nothing open; NULL when there is no memory for one. */
ORBELLE_BMP_API orbelle_bmp_reader *orbelle_bmp_create(void);
/* Closes what the reader opened and releases it; NULL is taken. Each reader is destroyed once: a
   second destroy of it, like a second free, is the caller's fault and undefined. */
ORBELLE_BMP_API void orbelle_bmp_destroy(orbelle_bmp_reader *reader);

/* Sources. Each open first closes what the reader had open, then reads the headers. Besides the
   errors each names, every open may return:
     ORBELLE_BMP_BAD_ARGUMENT   a null reader or source;
     ORBELLE_BMP_BUSY           called from a callback of the reader's own;
     ORBELLE_BMP_NOT_BMP, ORBELLE_BMP_TRUNCATED, ORBELLE_BMP_HEADER_KIND, ORBELLE_BMP_COMPRESSED,
     ORBELLE_BMP_BIT_COUNT, ORBELLE_BMP_OFFSET_IN_HEADERS, ORBELLE_BMP_OFFSET_PAST_END,
     ORBELLE_BMP_NO_PIXELS, ORBELLE_BMP_TOO_LARGE (a stored row this machine cannot address,
                                or a height past 2^31 - 1),
     ORBELLE_BMP_OVER_LIMIT     what the headers say, as above. */

/* The regular file at path (anything else is refused at once, a FIFO without waiting for a
   writer); the file stays open until the reader opens another or goes, and nothing past the
   length it had at the open is read. Also ORBELLE_BMP_CANNOT_OPEN (nothing by that name, not
   allowed, or no memory to read it with) and ORBELLE_BMP_CANNOT_READ (not a regular file, or one
   that does not give what its length says). */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_open_path(orbelle_bmp_reader *reader, const char *path);
/* A picture that begins at the stream's current position, in a stream the caller opened in
   binary mode and keeps: the reader never closes it. A stream that can seek (a file) is read as
   often as the caller likes; one that cannot (a pipe, standard input) once. Also
   ORBELLE_BMP_BAD_ARGUMENT for the reader's own stream, and ORBELLE_BMP_CANNOT_READ for a stream
   that says it can seek but does not give what its length says. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_open_file(orbelle_bmp_reader *reader, FILE *stream);
/* The size bytes at data, which must stay there until the reader opens another or goes. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_open_memory(orbelle_bmp_reader *reader, const void *data,
                                                          size_t size);
/* Also ORBELLE_BMP_BAD_ARGUMENT for a null read callback, and ORBELLE_BMP_CANNOT_READ where it
   gave more than it was asked. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_open_io(orbelle_bmp_reader *reader, const orbelle_bmp_io *io);

/* The stream the picture is read from (a path's or the caller's), or NULL. A path's is made on
   the first call, at the file's start, and the reads go on at their own positions whatever the
   caller does with it. Kept for the 1.x interface, deprecated: a caller that wants the stream
   opens it and hands it to orbelle_bmp_open_file. */
ORBELLE_BMP_API FILE *orbelle_bmp_stream(const orbelle_bmp_reader *reader);

ORBELLE_BMP_API void orbelle_bmp_default_limits(orbelle_bmp_limits *limits);
/* For the opens that come after, and for the reads' output and run-length streams from then on.
   ORBELLE_BMP_BAD_ARGUMENT, ORBELLE_BMP_BUSY. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_set_limits(orbelle_bmp_reader *reader,
                                                         const orbelle_bmp_limits *limits);

/* Threads: the reads after, into a buffer (orbelle_bmp_read, orbelle_bmp_read_alloc), at the
   picture's own size, of stored rows (any but run lengths), from memory or a path, convert the
   picture on up to `threads` threads, each a band of rows; the library starts no thread of its own
   unless asked. 1, as a reader is created, reads on the caller's thread alone, as does every other
   read: a stream's, callbacks', row by row or smaller. A picture of less than 1 MiB of output a
   thread takes fewer; a band whose thread cannot be started is read on the caller's thread, which
   reads a band itself and returns once all are read, with the first failure in the file's order.
   The threads read the caller's memory and the path's file at the same time, and write only
   their own rows of the output. On Windows the bands are read one after another on the caller's
   thread. ORBELLE_BMP_BAD_ARGUMENT (a null reader, threads below 1 or above
   ORBELLE_BMP_MAX_THREADS), ORBELLE_BMP_BUSY. */
#define ORBELLE_BMP_MAX_THREADS 64
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_set_threads(orbelle_bmp_reader *reader, int threads);

/* ORBELLE_BMP_BAD_ARGUMENT; ORBELLE_BMP_NOT_OPEN (zeros) before an open has reached a source. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_get_info(const orbelle_bmp_reader *reader,
                                                       orbelle_bmp_info *info);

/* Reads. Each checks its arguments and the layout first:
     ORBELLE_BMP_BAD_ARGUMENT       a null argument, an unknown format or order, a stride too small;
     ORBELLE_BMP_NOT_OPEN           no open has returned ORBELLE_BMP_OK, or the last one to reach a
                                    source did not;
     ORBELLE_BMP_SIZE_OUT_OF_RANGE  a size outside 1..width by 1..height;
     ORBELLE_BMP_TOO_LARGE          a layout of more bytes than this machine can address;
   (the three reads say ORBELLE_BMP_BUSY before any of these when called from a callback of the
   reader's own), and then they may also return:
     ORBELLE_BMP_OVER_LIMIT         a layout of more than the limits' bytes;
     ORBELLE_BMP_CANNOT_REREAD      a second read of a source that cannot seek;
     ORBELLE_BMP_CANNOT_READ        the source cannot move to the pixels, or a callback overcounted;
     ORBELLE_BMP_TRUNCATED          the source ends before the pixels, or inside stored rows (a
                                    run-length stream that ends early is no error);
     ORBELLE_BMP_OVER_LIMIT         a run-length stream of unknown length past the limits (those in
                                    force at the read);
     ORBELLE_BMP_NO_MEMORY          no memory for the scratch;
     ORBELLE_BMP_STOPPED            the reader was destroyed by a callback meanwhile.
   A read that fails may have written part of the caller's buffer. */

/* The bytes the layout takes: its stride times its height. The layout's errors only. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_buffer_size(const orbelle_bmp_reader *reader,
                                                          const orbelle_bmp_layout *layout, size_t *size);
/* Makes the pixels in the size bytes at buffer, which must hold at least the layout's size
   (ORBELLE_BMP_BUFFER_TOO_SMALL otherwise). */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_read(orbelle_bmp_reader *reader,
                                                   const orbelle_bmp_layout *layout, void *buffer,
                                                   size_t size);
/* Makes the pixels in a block from malloc, the caller's to release with orbelle_bmp_free (or
   free); *pixels and *size (which may be NULL) are set only when it returns ORBELLE_BMP_OK.
   ORBELLE_BMP_NO_MEMORY also where the block cannot be had. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_read_alloc(orbelle_bmp_reader *reader,
                                                         const orbelle_bmp_layout *layout,
                                                         unsigned char **pixels, size_t *size);
/* Releases a block of orbelle_bmp_read_alloc; NULL is taken. */
ORBELLE_BMP_API void orbelle_bmp_free(void *pixels);
/* Hands each row to fn as soon as it is made; rows come in the order the source stores them.
   ORBELLE_BMP_STOPPED also where fn returned nonzero, and ORBELLE_BMP_NO_MEMORY where its row
   cannot be had. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_read_rows(orbelle_bmp_reader *reader,
                                                        const orbelle_bmp_layout *layout,
                                                        orbelle_bmp_row_fn fn, void *user);

#ifdef __cplusplus
}
#include <orbelle/bmp.hpp>
#endif

#endif
