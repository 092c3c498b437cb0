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
     The fourth byte of a plain 32-bit pixel (no bit fields) is alpha only as the reader's alpha
     rule says (orbelle_bmp_set_alpha_rule; by default never: BMP reserves it);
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
    ORBELLE_BMP_NOT_BMP, /* the picture does not begin with the letters B and M, nor is an icon or cursor */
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
    ORBELLE_BMP_BUSY, /* a call on a reader from inside one of its own callbacks */
    ORBELLE_BMP_CANNOT_WRITE /* a write of a picture failed: a stream, a disk or a callback */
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
    ORBELLE_BMP_BGRA,
    /* Colours premultiplied by alpha (see orbelle_bmp_set_alpha_rule's block below). */
    ORBELLE_BMP_RGBA_PREMULTIPLIED,
    ORBELLE_BMP_BGRA_PREMULTIPLIED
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
   picture on up to `threads` threads, each a band of rows; the library starts no thread of its
   own unless asked. 1, as a reader is created, reads on the caller's thread alone, as does every
   other read: a stream's, callbacks', row by row or smaller, and those whose rows depend on
   others' (truncated pictures kept, plain 32-bit pixels under ORBELLE_BMP_ALPHA_IF_ANY). A
   picture of less than 1 MiB of output a thread takes fewer; a band whose thread cannot be
   started is read on the caller's thread, which reads a band itself and returns once all are
   read, with the first failure in the file's order. The threads read the caller's memory and the
   path's file at the same time, and write only their own rows of the output. On Windows the
   bands are read one after another on the caller's thread. ORBELLE_BMP_BAD_ARGUMENT (a null
   reader, threads below 1 or above ORBELLE_BMP_MAX_THREADS), ORBELLE_BMP_BUSY. */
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
   free); *pixels and *size (which may be NULL) are set only when it returns ORBELLE_BMP_OK, or
   ORBELLE_BMP_TRUNCATED from a reader that keeps truncated pictures (then the block is whole and
   the caller's to release too).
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

/* Icons and cursors (.ico, .cur). Every open reads them too: a source that begins 00 00 01 00
   (an icon) or 00 00 02 00 (a cursor) is a directory of entries, each a BMP without its file
   header (an info header whose height is twice the picture's: the colour pixels, then a 1-bit
   AND mask) or a PNG. No opt-in is asked for: these files used to be ORBELLE_BMP_NOT_BMP, and
   reading files that were refused is how the interface grows in 1.x; an entry is held to the
   same limits and checks as a BMP, and its pixels are made by the same code. A caller that takes
   BMP files alone refuses what orbelle_bmp_entry_count finds entries in.

   The open reads the directory (6 bytes and 16 an entry, refused before anything is allocated
   for it: ORBELLE_BMP_TRUNCATED past the source's known length, ORBELLE_BMP_OVER_LIMIT past
   max_bytes; ORBELLE_BMP_NO_PIXELS for no entries), then chooses the entry of most pixels, then
   most bits (the first of equals), and examines it as orbelle_bmp_choose_entry does, returning
   what that returns. Whatever the entry's examination gives, the directory stays listed, so that
   the caller may choose another.

   An entry is examined from a block of its bytes, read whole: its offset must lie after the
   directory (ORBELLE_BMP_OFFSET_IN_HEADERS) and within the source (ORBELLE_BMP_OFFSET_PAST_END;
   ORBELLE_BMP_OVER_LIMIT past max_bytes where the length is unknown), and its size is cut to
   what the source holds and to max_bytes (ORBELLE_BMP_OVER_LIMIT where an entry of known length
   is larger, or one of unknown length needs more); entries may overlap each other. Its info
   header is trusted over the directory: the picture is its width by half its height. Its pixels
   are then made once, into 32-bit pixels of width x height x 4 bytes (at most max_bytes; and
   where the length is unknown, at most max_width by max_height), which every read works on:
   - a 32-bit entry's fourth byte is its alpha (icons always mean it so) and its mask is ignored;
   - any other (1-, 2-, 4-, 8-, 16- and 24-bit, bit fields without an alpha mask) takes its alpha
     from the mask: a bit 1 is transparent (alpha 0, its colour as stored), 0 opaque; an entry
     that ends inside its mask (but for the last row's padding) is ORBELLE_BMP_TRUNCATED;
   - an entry that begins with the letters B and M (a file header) is ORBELLE_BMP_HEADER_KIND;
     run lengths (which leave the mask nowhere to be found) ORBELLE_BMP_COMPRESSED.
   Every read then works on it as on a BMP with alpha (has_alpha 1): any size, format, order and
   stride, RGBA and BGRA shrunk by the alpha-weighted average; from a source that cannot seek,
   once, as any picture. orbelle_bmp_get_info gives the entry's own header: no file header (the
   bf_ fields and file_fields_read 0), info_size, bits_per_pixel, compression, colours and
   top_down as stored, its width and half its height.

   A PNG entry (its bytes begin 89 50 4E 47) is not decoded here: choosing it (or an open that
   chooses it) returns ORBELLE_BMP_COMPRESSED, as a BMP holding a PNG does, orbelle_bmp_get_info
   gives the directory's width, height and bits and compression 5 (BMP's code for PNG), and
   orbelle_bmp_buffer_size and the reads return ORBELLE_BMP_COMPRESSED; the caller hands the
   entry's bytes (its offset and size) to a PNG decoder, or chooses another entry.

   A source that cannot seek is read once, in order: the directory, then the chosen entry. An
   entry that lies before where the source now is cannot be chosen after that
   (ORBELLE_BMP_CANNOT_REREAD); one further on can, and is then read once in its turn. Pushed
   bytes (orbelle_bmp_open_push) are read as BMP files alone: an icon pushed is
   ORBELLE_BMP_NOT_BMP. */
struct orbelle_bmp_entry
{
    int width; /* as the directory says: 1 to 256 (its 0 means 256) */
    int height;
    unsigned bits; /* an icon's bit count as the directory gives it (0 where the writer left it
                      so); 0 in a cursor, whose directory holds the hotspot there */
    unsigned colours; /* the directory's colour count: 0 means none, or 256 or more */
    int hotspot_x; /* a cursor's; 0 in an icon */
    int hotspot_y;
    int is_cursor; /* the entry is a cursor's (directory type 2) */
    uint32_t offset; /* of the entry's bytes, from the source's first byte */
    uint32_t size; /* of the entry's bytes, as the directory says */
    /* 1: a PNG; 0: not one (a BMP, or bytes outside the source or inside the directory); -1: not
       known, where the source cannot seek (but for entries chosen), would not move to it, or is of
       unknown length and the entry begins too near max_bytes or past it. */
    int is_png;
};
#ifndef __cplusplus
typedef struct orbelle_bmp_entry orbelle_bmp_entry;
#endif

/* How many entries the open found: 0 for a BMP (or where the open did not reach a directory),
   else 1 to 65535. ORBELLE_BMP_BAD_ARGUMENT; ORBELLE_BMP_NOT_OPEN (0) before an open has reached
   a source. May be called from a callback. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_entry_count(const orbelle_bmp_reader *reader, int *count);
/* Entry index, 0 first, in the directory's order. ORBELLE_BMP_BAD_ARGUMENT also for an index
   outside 0 .. count - 1 (a BMP has none). May be called from a callback. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_get_entry(const orbelle_bmp_reader *reader, int index,
                                                        orbelle_bmp_entry *entry);
/* The index of the entry get_info and the reads work on: the open's or the last choice's. -1 for a
   BMP. ORBELLE_BMP_BAD_ARGUMENT, ORBELLE_BMP_NOT_OPEN (-1). May be called from a callback. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_chosen_entry(const orbelle_bmp_reader *reader, int *index);
/* Examines entry index, as above, so that get_info and the reads work on it from then on (the
   chosen entry again: from what was made of it); the limits in force now apply.
   ORBELLE_BMP_BAD_ARGUMENT (also an index out of range), ORBELLE_BMP_BUSY, ORBELLE_BMP_NOT_OPEN
   (no directory is open: a BMP, or an open that did not reach the entries),
   ORBELLE_BMP_CANNOT_REREAD (a source that cannot seek, already past the entry),
   ORBELLE_BMP_CANNOT_READ (the source cannot move to it, or a callback overcounted),
   ORBELLE_BMP_COMPRESSED (a PNG, as above), and the examination's errors:
   ORBELLE_BMP_OFFSET_IN_HEADERS, ORBELLE_BMP_OFFSET_PAST_END, ORBELLE_BMP_OVER_LIMIT,
   ORBELLE_BMP_TRUNCATED, ORBELLE_BMP_TOO_LARGE, ORBELLE_BMP_NO_MEMORY, and those an open gives a
   BMP's headers. On an error no entry is ready to read, but the directory stays listed. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_choose_entry(orbelle_bmp_reader *reader, int index);
/* Writing. The writer makes BMP files that every reader takes (Windows, Pillow, ImageMagick, GIMP,
   ffmpeg and this library), from the caller's pixels in any of the read layouts' formats, row
   orders and strides. Like the reader it prints nothing, never ends the process and keeps no state:
   each call stands alone, and its callback may call anything. Fields are written low byte first
   on hosts of either byte order. The file is one of:
   - 24 bits a pixel: a 40-byte info header, no compression, rows bottom row first, each padded
     with zeros to a multiple of 4 bytes;
   - 32 bits a pixel with alpha: a 124-byte (version 5) info header, bit fields whose masks are
     red 0x00FF0000, green 0x0000FF00, blue 0x000000FF and alpha 0xFF000000 (each pixel's bytes
     blue, green, red, alpha), the sRGB colour space, rows bottom row first; alpha 255 where the
     caller's format has none;
   - 1, 4 or 8 bits a pixel through a colour table the caller gives: a 40-byte info header whose
     biClrUsed is the table's entries, rows bottom row first, the pixels packed high bits first
     and each row padded with zeros to a multiple of 4 bytes.
   Resolution fields are the options' (2835 pixels a metre, 72 dots an inch, unless set).

   A picture to write: its pixels (which the writer only reads) in the layout's terms: width by
   height, in an orbelle_bmp_format and an orbelle_bmp_order, stride bytes from one row's start to
   the next (ORBELLE_BMP_STRIDE_TIGHT, ORBELLE_BMP_STRIDE_ALIGN4, or the caller's own, at least
   a row's pixels). Bytes between a row's pixels and its stride are never read.
   An indexed picture sets table: its colours entries (1 to 256) in the picture's format (alpha,
   which BMP tables do not hold, is not kept), and its pixels are then one byte a pixel, each an
   index below colours; table NULL and colours 0 for any other picture. */
struct orbelle_bmp_picture
{
    int width;
    int height;
    int format; /* an orbelle_bmp_format: the pixels', or the table's entries' */
    int order; /* an orbelle_bmp_order */
    size_t stride;
    const void *pixels;
    const void *table;
    int colours;
};

/* How to write. bits is 0 to choose (32 for ORBELLE_BMP_RGBA and ORBELLE_BMP_BGRA, 24 for
   ORBELLE_BMP_RGB and ORBELLE_BMP_BGR, and for an indexed picture the fewest of 1, 4 and 8 whose
   table holds its colours), 24 or 32 for a picture without a table, or 1, 4 or 8 for one with a
   table of at most 2, 16 or 256 entries; the resolution is written as given. */
#define ORBELLE_BMP_DEFAULT_RESOLUTION 2835 /* pixels a metre: 72 dots an inch */
struct orbelle_bmp_write_options
{
    int bits;
    int32_t x_pixels_per_metre;
    int32_t y_pixels_per_metre;
};

/* Takes the next size bytes of the file and returns how many it took: fewer than size fails the
   write with ORBELLE_BMP_CANNOT_WRITE, and nothing more is handed to it. */
#ifdef __cplusplus
using orbelle_bmp_write_fn = size_t (*)(void *user, const void *data, size_t size);
#else
typedef size_t (*orbelle_bmp_write_fn)(void *user, const void *data, size_t size);
typedef struct orbelle_bmp_picture orbelle_bmp_picture;
typedef struct orbelle_bmp_write_options orbelle_bmp_write_options;
#endif

/* bits 0, both resolutions ORBELLE_BMP_DEFAULT_RESOLUTION; NULL is taken. */
ORBELLE_BMP_API void orbelle_bmp_default_write_options(orbelle_bmp_write_options *options);

/* Writes. options may be NULL, for the defaults. Each checks the picture and the options first,
   before anything is written or allocated:
     ORBELLE_BMP_BAD_ARGUMENT  a null picture, pixels or destination, an unknown format or order,
                               a stride too small, bits the picture cannot be written with, a
                               table of no or more than 256 entries (or colours without a table),
                               an index not below colours;
     ORBELLE_BMP_NO_PIXELS     a width or height below 1;
     ORBELLE_BMP_TOO_LARGE     a file past what BMP's 32-bit fields hold (4 GiB - 1 bytes), or
                               pixels past what this machine can address;
   and then they may also return the errors each names. */

/* The file's size in bytes. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_write_size(const orbelle_bmp_picture *picture,
                                                         const orbelle_bmp_write_options *options,
                                                         size_t *size);
/* The file into the size bytes at buffer, *written (which may be NULL) its size.
   ORBELLE_BMP_BUFFER_TOO_SMALL where size is less than the file's, buffer then left alone. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_write_memory(const orbelle_bmp_picture *picture,
                                                           const orbelle_bmp_write_options *options,
                                                           void *buffer, size_t size, size_t *written);
/* The file in a block from malloc, the caller's to release with orbelle_bmp_free; *data and *size
   (which may be NULL) are set only when it returns ORBELLE_BMP_OK. ORBELLE_BMP_NO_MEMORY where
   the block cannot be had. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_write_alloc(const orbelle_bmp_picture *picture,
                                                          const orbelle_bmp_write_options *options,
                                                          unsigned char **data, size_t *size);
/* The file handed to fn a piece at a time, in order, with user. ORBELLE_BMP_CANNOT_WRITE where fn
   took less than it was given (what it took stays written), ORBELLE_BMP_NO_MEMORY where the
   writer's row buffer cannot be had. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_write_io(const orbelle_bmp_picture *picture,
                                                       const orbelle_bmp_write_options *options,
                                                       orbelle_bmp_write_fn fn, void *user);
/* The file at the stream's current position, in a stream the caller opened in binary mode and
   keeps: the writer flushes it and never closes it. ORBELLE_BMP_CANNOT_WRITE where a write or
   the flush failed (what went before stays written), ORBELLE_BMP_NO_MEMORY as above. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_write_file(const orbelle_bmp_picture *picture,
                                                         const orbelle_bmp_write_options *options,
                                                         FILE *stream);
/* The file at path, replacing what is there, whole or not at all: it is written to a new name in
   the same folder (path, a dot, 12 letters or digits and ".tmp"), flushed to the disk and renamed
   to path, so that no reader ever sees part of it; on any failure the new name is removed and
   path left as it was (a crash meanwhile may leave the new name behind). A symbolic link at path
   to a file, or to nothing, is itself replaced: its target stays as it was.
   ORBELLE_BMP_CANNOT_OPEN where path names something other than a regular file (a folder, a
   device), or no file can be made in its folder (missing, not allowed); ORBELLE_BMP_CANNOT_WRITE
   where writing, flushing or the rename failed (a full disk); ORBELLE_BMP_NO_MEMORY as above. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_write_path(const orbelle_bmp_picture *picture,
                                                         const orbelle_bmp_write_options *options,
                                                         const char *path);

/* Pushed bytes. A picture whose bytes arrive in pieces (from a network or an event loop) is
   decoded as they come: the caller hands each piece to orbelle_bmp_push, of any size, 0 to the
   whole file, and the reader never waits for more. Once the headers are in, ready learns the
   picture and fills the layout; rows then go to row as soon as they are made, the same pixels as
   a whole read of the same bytes, at any size the layout asks, and in the order orbelle_bmp_read_rows
   hands them (the order the source stores them: a bottom-up file's bottom row first).

   ready takes the headers' info (that of orbelle_bmp_get_info) and a layout already set to the
   picture's own size, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN and ORBELLE_BMP_STRIDE_TIGHT, which it
   may change; it returns 0 to go on, anything else to stop (ORBELLE_BMP_STOPPED). It may call
   orbelle_bmp_buffer_size on the reader. row is as for orbelle_bmp_read_rows: its row stays the
   reader's, and a nonzero return stops. The structure is copied; user is handed to both.

   What a push costs: the source's length is unknown, so the limits are those of a stream that
   cannot seek (in force when the headers are in): a picture at most max_width x max_height, its
   colour table and stored rows ending within max_bytes of its first byte, a run-length stream
   taken no further than that (a byte more while its picture is unfinished is
   ORBELLE_BMP_OVER_LIMIT), and the layout's stride x height within max_bytes. The reader keeps
   only what it must: the bytes before the colour table's end until the headers are whole (at
   most twice them; they are examined again as more come), then one incomplete row or part of a
   long row (a pushed piece that holds whole rows goes to the conversion as it is), or one
   incomplete run-length command, besides one row of output and the shrink's scratch.

   The callbacks follow the rules of the others: a push, an open or orbelle_bmp_set_limits of their
   own reader is ORBELLE_BMP_BUSY; after orbelle_bmp_destroy of it, the push under way stops and
   returns ORBELLE_BMP_STOPPED, and releases the reader. Reads of a pushed picture
   (orbelle_bmp_read, orbelle_bmp_read_alloc, orbelle_bmp_read_rows) are ORBELLE_BMP_NOT_OPEN until
   its headers are in, ORBELLE_BMP_CANNOT_REREAD after: its bytes are the push's alone.

   The reader's alpha rule holds as for orbelle_bmp_read_rows from a source that cannot seek: under
   ORBELLE_BMP_ALPHA_IF_ANY the rows handed out before the first nonzero fourth byte are opaque.
   Truncated pictures are not kept: the rows a push lacks are never handed out. */
struct orbelle_bmp_push_callbacks
{
    int (*ready)(void *user, const orbelle_bmp_info *info, orbelle_bmp_layout *layout);
    orbelle_bmp_row_fn row;
    void *user;
};
#ifndef __cplusplus
typedef struct orbelle_bmp_push_callbacks orbelle_bmp_push_callbacks;
#endif

/* Closes what the reader had open and starts a push: no bytes yet. ORBELLE_BMP_BAD_ARGUMENT (a
   null reader, callbacks or callback), ORBELLE_BMP_BUSY, ORBELLE_BMP_NO_MEMORY. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_open_push(orbelle_bmp_reader *reader,
                                                        const orbelle_bmp_push_callbacks *callbacks);
/* Takes the size bytes at data (NULL when size is 0), the source's next ones, and makes what they
   allow: the headers, ready's call, rows. The bytes are the caller's again when it returns. Bytes
   after the picture's last row or its stream's end of picture are taken and ignored.
     ORBELLE_BMP_OK             all taken;
     ORBELLE_BMP_BAD_ARGUMENT   a null reader, or null data of a size above 0;
     ORBELLE_BMP_BUSY           called from a callback of the reader's own;
     ORBELLE_BMP_NOT_OPEN       no push under way: the reader was not opened with
                                orbelle_bmp_open_push, or the push has ended;
     the errors of the opens but ORBELLE_BMP_CANNOT_OPEN and ORBELLE_BMP_CANNOT_READ, as soon as the
     headers say so (ORBELLE_BMP_TRUNCATED only from orbelle_bmp_push_end);
     ready's layout: ORBELLE_BMP_BAD_ARGUMENT, ORBELLE_BMP_SIZE_OUT_OF_RANGE, ORBELLE_BMP_TOO_LARGE,
     ORBELLE_BMP_OVER_LIMIT, as the reads say them;
     ORBELLE_BMP_OVER_LIMIT     a run-length stream past the limits, as above;
     ORBELLE_BMP_NO_MEMORY      no memory for the kept bytes, the row or the scratch;
     ORBELLE_BMP_STOPPED        ready or row asked to stop, or the reader was destroyed meanwhile.
   An error ends the push: every push and orbelle_bmp_push_end after it returns the same error,
   until the reader opens again. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_push(orbelle_bmp_reader *reader, const void *data, size_t size);
/* No more bytes are coming. Headers not yet whole are examined as they stand: what an open of
   these bytes says (ORBELLE_BMP_TRUNCATED where they end early). Rows not all in are
   ORBELLE_BMP_TRUNCATED (the bytes before the pixels or the stored rows; the last row may lack its
   padding, as in a whole read); a run-length stream that ends early is no error, and the rows it
   left unpainted go to row now.
   Returns the error of an earlier push again; ORBELLE_BMP_BAD_ARGUMENT, ORBELLE_BMP_BUSY,
   ORBELLE_BMP_NOT_OPEN as orbelle_bmp_push; ORBELLE_BMP_STOPPED. The push has ended either way: its
   memory is released, the info stays until the reader opens again. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_push_end(orbelle_bmp_reader *reader);

/* Alpha, resolution and truncated pictures.

   The alpha rule: whether the fourth byte of plain 32-bit pixels (compression 0, no bit fields)
   is alpha. It changes nothing for other pictures, whose alpha is as above.
     ORBELLE_BMP_ALPHA_NEVER   never: the pixels are opaque (the default, and the 1.0 behaviour);
     ORBELLE_BMP_ALPHA_ALWAYS  always, as if an alpha mask 0xFF000000 were given;
     ORBELLE_BMP_ALPHA_IF_ANY  where any pixel's fourth byte is nonzero; where all are 0 the pixels
                               are opaque. What most readers do: writers that store alpha there
                               (Pillow's RGBA, ffmpeg's bgra, ImageMagick's bmp3 with alpha) set it,
                               the others leave it 0.
   Under IF_ANY a read decides once the rows are in, from any source, with the output as if it had
   known from the start: orbelle_bmp_read and orbelle_bmp_read_alloc fix up what they had made
   before the first nonzero byte came (those pixels have alpha 0), whole or shrunk. Rows handed to
   an orbelle_bmp_read_rows callback cannot be taken back: from a source that can seek that read
   first looks through the rows for a nonzero byte (reading them twice where there is none); from
   one that cannot, the rows handed out before the first nonzero byte are opaque, and those after
   are as the rule says (shrunk rows count the earlier pixels at alpha 0).
   The rule is the reader's, for the reads from then on; kept across opens. has_alpha in
   orbelle_bmp_info stays as the headers say (0 for plain 32-bit pixels): orbelle_bmp_alpha_found
   tells, after a read, what the rule made of them. */
enum orbelle_bmp_alpha_rule
{
    ORBELLE_BMP_ALPHA_NEVER,
    ORBELLE_BMP_ALPHA_ALWAYS,
    ORBELLE_BMP_ALPHA_IF_ANY
};
#ifndef __cplusplus
typedef enum orbelle_bmp_alpha_rule orbelle_bmp_alpha_rule;
#endif
/* ORBELLE_BMP_BAD_ARGUMENT (a null reader, a rule not above), ORBELLE_BMP_BUSY. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_set_alpha_rule(orbelle_bmp_reader *reader, int rule);
/* Whether the last read's pixels carried alpha: 1 for a picture with an alpha mask (has_alpha), and
   for plain 32-bit pixels where the alpha rule took their fourth byte; 0 otherwise, and for
   run-length pictures. Found whatever the layout's format (RGB reads too). Set by each read that
   returns ORBELLE_BMP_OK (or ORBELLE_BMP_TRUNCATED, keeping truncated pictures); *found is 0
   otherwise. ORBELLE_BMP_BAD_ARGUMENT; ORBELLE_BMP_NOT_OPEN (0) where no read since the last
   open has made the pixels. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_alpha_found(const orbelle_bmp_reader *reader, int *found);

/* Premultiplied output (ORBELLE_BMP_RGBA_PREMULTIPLIED, ORBELLE_BMP_BGRA_PREMULTIPLIED): the
   channels of RGBA and BGRA, each colour multiplied by alpha and rounded once, halves up. At the
   picture's own size c' = round(a c / 255); smaller, from the same sums as the straight average,
   c' = round(sum(w a c) / (255 W)), never a premultiply of an already rounded colour. Opaque
   pictures are the same as RGBA and BGRA. */

/* The resolution as stored, in pixels per metre across and down (biXPelsPerMeter,
   biYPelsPerMeter, read as signed 32-bit fields; OS/2 2.x headers' where they hold them, 0 where
   they end before them and in 12-byte headers); many writers store 0. Read as far as the source
   goes, as orbelle_bmp_get_info is. ORBELLE_BMP_BAD_ARGUMENT (a null argument); ORBELLE_BMP_NOT_OPEN
   (zeros) before an open has reached a source. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_get_resolution(const orbelle_bmp_reader *reader, int32_t *x,
                                                             int32_t *y);

/* Truncated pictures, kept (off by default). With keep nonzero, a picture whose stored rows, or
   whose run-length stream, end early is still read: the open takes it (whatever the source's
   length, even one that ends before the first row), and each read makes every row of the layout,
   the pixels of the rows the source holds whole (or the stream finishes) as usual, with the
   alpha rule deciding on them alone, and every pixel after them (from the
   first row the source does not hold whole, or the run-length stream does not finish) transparent
   black, (0, 0, 0, 0) in RGBA and BGRA and black in RGB and BGR, shrunk reads averaging them in
   as such. Such a read returns ORBELLE_BMP_TRUNCATED with the whole output made: the buffer
   written, the block of orbelle_bmp_read_alloc handed over, every row given to the callback.
   A run-length stream that ends before its end of picture and before its last row is truncated
   here (without keep it is no error). Headers and colour tables that the source ends inside are
   still refused, and a picture whose file lacks rows is held to the limits as one from a source
   of unknown length (its size, and its rows' end within max_bytes), so that a few bytes cannot
   claim a world of pixels. For the opens and reads from then on; kept across opens.
   orbelle_bmp_alpha_found, orbelle_bmp_get_resolution and orbelle_bmp_rows_read may be called
   from a callback, as orbelle_bmp_get_info may (the first and the last then say
   ORBELLE_BMP_NOT_OPEN: the read has not made its pixels yet).
   ORBELLE_BMP_BAD_ARGUMENT, ORBELLE_BMP_BUSY. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_set_keep_truncated(orbelle_bmp_reader *reader, int keep);
/* How many rows of the picture the last read took from the source: its height where nothing was
   missing, fewer after ORBELLE_BMP_TRUNCATED (counted in the order the file stores them, bottom
   row first for most files), and for a run-length stream the rows it finished (fewer, with
   ORBELLE_BMP_OK, where it ends early and truncated pictures are not kept). Set by each read that
   makes the pixels, as orbelle_bmp_alpha_found is; 0 otherwise. ORBELLE_BMP_BAD_ARGUMENT;
   ORBELLE_BMP_NOT_OPEN (0) where no read since the last open has made the pixels. */
ORBELLE_BMP_API orbelle_bmp_error orbelle_bmp_rows_read(const orbelle_bmp_reader *reader, int *rows);

#ifdef __cplusplus
}
#include <orbelle/bmp.hpp>
#endif

#endif
