// The decoder's C interface: the arguments checked, the reader's state (its source, its limits,
// whether it is open, read or busy) and the guard against a callback re-entering it; the open and
// each read are read_picture.h's.
#include <orbelle/bmp.h>

#include "icon_directory.h"
#include "pixel_block.h"
#include "push_decoder.h"
#include "read_picture.h"
#include "read_threads.h"
#include "source.h"

#include <cstdlib>
#include <cstring>
#include <new>

struct orbelle_bmp_reader
{
    orbelle_bmp_limits limits;
    orbelle::Source source;
    orbelle::StreamState stream;
    orbelle::MemoryState memory;
    orbelle::CallbackState callbacks;
    orbelle::FileState file; // the path's
    bool open; // a source is set
    bool ready; // its headers passed every check
    bool readOnce; // a source that cannot seek has been read
    // An open or a read is under way: the caller's callbacks may not start another.
    bool busy;
    bool destroyed; // by a callback of the call under way, which releases the reader as it returns
    orbelle::Output *out; // of the read under way
    int threads; // orbelle_bmp_set_threads: 0 (as created) and 1 read on the caller's thread alone
    orbelle::Picture picture;
    orbelle::IconDirectory icons; // of an icon or a cursor; empty for a BMP
    orbelle::PushDecoder *push; // the pushed bytes' decoder, where the source is pushed
    // The alpha rule and truncated pictures, for the reads to come; what the last read found.
    orbelle::ReadOptions options;
    orbelle::ReadFindings found;
    bool made; // a read since the open has made the pixels, and found is its
};

namespace orbelle {
namespace {

// A read that made every pixel of its output: one that succeeded, or kept a truncated picture.
bool madeAll(orbelle_bmp_error why, const ReadOptions &options)
{
    return why == ORBELLE_BMP_OK || (why == ORBELLE_BMP_TRUNCATED && options.keepTruncated);
}

// The source let go, but not the headers read from it: readHeaders clears them before it reads.
void dropSource(orbelle_bmp_reader *r)
{
    closeFile(&r->file);
    r->open = false;
    r->ready = false;
    r->readOnce = false;
    r->callbacks.overcounted = false;
    closeIconDirectory(&r->icons);
    finishPush(r->push);
    r->push = nullptr;
    r->made = false;
    r->found = {};
}

void closeSource(orbelle_bmp_reader *r)
{
    dropSource(r);
    r->picture.headers = {};
}

// A callback that gave more than it was asked broke its source: whatever the read made of it is
// not the picture.
orbelle_bmp_error sourceFault(const orbelle_bmp_reader *r, orbelle_bmp_error why)
{
    return r->callbacks.overcounted ? ORBELLE_BMP_CANNOT_READ : why;
}

void release(orbelle_bmp_reader *r)
{
    dropSource(r);
    releaseFile(&r->file);
    std::free(r);
}

// Runs an open or a read on a reader that no callback of its own is in. A reader destroyed by a
// callback meanwhile is released here, once nothing uses it, and the call says it stopped.
template <typename Call> orbelle_bmp_error exclusively(orbelle_bmp_reader *r, Call call)
{
    if (r->busy)
        return ORBELLE_BMP_BUSY;
    r->busy = true;
    const orbelle_bmp_error why = call();
    r->busy = false;
    r->out = nullptr;
    if (r->destroyed) {
        release(r);
        return ORBELLE_BMP_STOPPED;
    }
    return why;
}

// An icon's or a cursor's entry examined, so that the reads work on it; the directory stays
// whatever that gives.
orbelle_bmp_error chooseEntry(orbelle_bmp_reader *r, int index)
{
    r->ready = false;
    // Another entry is read afresh, once more from a source that cannot seek.
    if (index != r->icons.chosen)
        r->readOnce = false;
    const orbelle_bmp_error why = chooseIconEntry(r->source, r->limits, index, &r->icons, &r->picture);
    r->ready = why == ORBELLE_BMP_OK;
    return why;
}

// Where the reads come from: the chosen entry's pixels, or the BMP's source.
Source pictureSource(orbelle_bmp_reader *r) { return r->icons.count > 0 ? iconSource(&r->icons) : r->source; }

// The headers of the source just set, and what they say of the rows.
orbelle_bmp_error openSource(orbelle_bmp_reader *r)
{
    r->open = true;
    orbelle_bmp_error why = examinePicture(r->source, r->limits, r->options, &r->picture);
    if (why == ORBELLE_BMP_NOT_BMP && r->picture.headers.iconType != 0) {
        why = openIconDirectory(r->source, r->limits, r->picture.headers, &r->icons);
        if (why == ORBELLE_BMP_OK)
            return sourceFault(r, chooseEntry(r, defaultEntry(r->icons)));
    }
    r->ready = why == ORBELLE_BMP_OK;
    return sourceFault(r, why);
}

orbelle_bmp_error planRead(const orbelle_bmp_reader *r, const orbelle_bmp_layout *layout, Output *out)
{
    if (r == nullptr || layout == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    if (r->icons.png)
        return ORBELLE_BMP_COMPRESSED;
    if (!r->ready)
        return ORBELLE_BMP_NOT_OPEN;
    return planOutput(*layout, r->picture.rows.width, r->picture.rows.height, out);
}

// The read's output within the limits, whatever the picture's compression: what it may allocate
// and write is bounded before anything is.
orbelle_bmp_error planLimitedRead(const orbelle_bmp_reader *r, const orbelle_bmp_layout *layout, Output *out)
{
    // Busy before anything else: inside an open's callback the reader is not open yet either.
    if (r != nullptr && r->busy)
        return ORBELLE_BMP_BUSY;
    if (const orbelle_bmp_error why = planRead(r, layout, out); why != ORBELLE_BMP_OK)
        return why;
    return out->size > r->limits.max_bytes ? ORBELLE_BMP_OVER_LIMIT : ORBELLE_BMP_OK;
}

// The read itself, once the output's destination is set.
orbelle_bmp_error decode(orbelle_bmp_reader *r, Output *out)
{
    return exclusively(r, [r, out] {
        // An entry's pixels are in memory, but its source is read once all the same.
        if (r->source.io.seek == nullptr && r->readOnce)
            return ORBELLE_BMP_CANNOT_REREAD;
        const Source source = pictureSource(r);
        r->readOnce = true;
        r->callbacks.overcounted = false;
        r->out = out;
        r->made = false;
        r->found = {};
        const orbelle_bmp_error why =
            readPictureOnThreads(source, r->limits, r->picture, r->options, out, &r->found, r->threads);
        r->made = madeAll(why, r->options);
        if (!r->made)
            r->found = {};
        return sourceFault(r, why);
    });
}

} // namespace
} // namespace orbelle

using namespace orbelle;

const char *orbelle_bmp_version(void) { return ORBELLE_BMP_VERSION_STRING; }

namespace {

// Small files are read into this much right after the reader, in the same block.
constexpr std::size_t kFileStart = std::size_t{16} << 10;

} // namespace

orbelle_bmp_reader *orbelle_bmp_create(void)
{
    void *at = std::malloc(sizeof(orbelle_bmp_reader) + kFileStart);
    if (at == nullptr)
        return nullptr;
    auto *r = ::new (at) orbelle_bmp_reader{};
    orbelle_bmp_default_limits(&r->limits);
    r->icons.chosen = -1;
    r->file = fileState(reinterpret_cast<unsigned char *>(r + 1), kFileStart);
    return r;
}

void orbelle_bmp_destroy(orbelle_bmp_reader *reader)
{
    if (reader == nullptr)
        return;
    if (reader->busy) {
        // From a callback of its own: the call under way stops and releases it.
        reader->destroyed = true;
        if (reader->out != nullptr)
            reader->out->stopped = true;
        return;
    }
    release(reader);
}

void orbelle_bmp_default_limits(orbelle_bmp_limits *limits)
{
    if (limits != nullptr)
        *limits = {ORBELLE_BMP_DEFAULT_MAX_SIDE, ORBELLE_BMP_DEFAULT_MAX_SIDE, ORBELLE_BMP_DEFAULT_MAX_BYTES};
}

orbelle_bmp_error orbelle_bmp_set_limits(orbelle_bmp_reader *reader, const orbelle_bmp_limits *limits)
{
    if (reader == nullptr || limits == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    if (reader->busy)
        return ORBELLE_BMP_BUSY;
    reader->limits = *limits;
    return ORBELLE_BMP_OK;
}

orbelle_bmp_error orbelle_bmp_set_threads(orbelle_bmp_reader *reader, int threads)
{
    if (reader == nullptr || threads < 1 || threads > ORBELLE_BMP_MAX_THREADS)
        return ORBELLE_BMP_BAD_ARGUMENT;
    if (reader->busy)
        return ORBELLE_BMP_BUSY;
    reader->threads = threads;
    return ORBELLE_BMP_OK;
}

namespace orbelle {
namespace {

// The stream from its current position.
orbelle_bmp_error openStream(orbelle_bmp_reader *r, FILE *stream)
{
    r->stream = {stream, 0};
    if (const orbelle_bmp_error why = streamSource(&r->stream, &r->source); why != ORBELLE_BMP_OK) {
        r->open = true;
        return why;
    }
    return openSource(r);
}

} // namespace
} // namespace orbelle

orbelle_bmp_error orbelle_bmp_open_path(orbelle_bmp_reader *reader, const char *path)
{
    if (reader == nullptr || path == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    return exclusively(reader, [reader, path] {
        dropSource(reader);
        if (const orbelle_bmp_error why = fileSource(path, &reader->file, &reader->source);
            why != ORBELLE_BMP_OK) {
            reader->picture.headers = {};
            // A file that opened is a source reached, whatever it gave.
            reader->open = reader->file.fd >= 0;
            return why;
        }
        return openSource(reader);
    });
}

orbelle_bmp_error orbelle_bmp_open_file(orbelle_bmp_reader *reader, FILE *stream)
{
    // The reader's own stream would be closed by the open before it is read.
    if (reader == nullptr || stream == nullptr || stream == reader->file.stream)
        return ORBELLE_BMP_BAD_ARGUMENT;
    return exclusively(reader, [reader, stream] {
        closeSource(reader);
        return openStream(reader, stream);
    });
}

orbelle_bmp_error orbelle_bmp_open_memory(orbelle_bmp_reader *reader, const void *data, size_t size)
{
    if (reader == nullptr || data == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    return exclusively(reader, [reader, data, size] {
        closeSource(reader);
        reader->memory = {static_cast<const unsigned char *>(data), size, 0};
        reader->source = memorySource(&reader->memory);
        return openSource(reader);
    });
}

orbelle_bmp_error orbelle_bmp_open_io(orbelle_bmp_reader *reader, const orbelle_bmp_io *io)
{
    if (reader == nullptr || io == nullptr || io->read == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    return exclusively(reader, [reader, io] {
        closeSource(reader);
        reader->callbacks = {*io, false};
        reader->source = callbackSource(&reader->callbacks);
        return openSource(reader);
    });
}

FILE *orbelle_bmp_stream(const orbelle_bmp_reader *reader)
{
    if (reader == nullptr || !reader->open)
        return nullptr;
    if (isFileSource(reader->source, reader->file))
        return fileStream(reader->file);
    return reader->source.io.user == &reader->stream ? reader->stream.stream : nullptr;
}

orbelle_bmp_error orbelle_bmp_get_info(const orbelle_bmp_reader *reader, orbelle_bmp_info *info)
{
    if (reader == nullptr || info == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    *info = reader->picture.headers.info;
    return reader->open ? ORBELLE_BMP_OK : ORBELLE_BMP_NOT_OPEN;
}

orbelle_bmp_error orbelle_bmp_buffer_size(const orbelle_bmp_reader *reader, const orbelle_bmp_layout *layout,
                                          size_t *size)
{
    Output out{};
    if (size == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    const orbelle_bmp_error why = planRead(reader, layout, &out);
    if (why == ORBELLE_BMP_OK)
        *size = out.size;
    return why;
}

orbelle_bmp_error orbelle_bmp_read(orbelle_bmp_reader *reader, const orbelle_bmp_layout *layout, void *buffer,
                                   size_t size)
{
    Output out{};
    if (buffer == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    if (const orbelle_bmp_error why = planLimitedRead(reader, layout, &out); why != ORBELLE_BMP_OK)
        return why;
    if (size < out.size)
        return ORBELLE_BMP_BUFFER_TOO_SMALL;
    out.pixels = static_cast<unsigned char *>(buffer);
    return decode(reader, &out);
}

orbelle_bmp_error orbelle_bmp_read_alloc(orbelle_bmp_reader *reader, const orbelle_bmp_layout *layout,
                                         unsigned char **pixels, size_t *size)
{
    Output out{};
    if (pixels == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    if (const orbelle_bmp_error why = planLimitedRead(reader, layout, &out); why != ORBELLE_BMP_OK)
        return why;
    out.pixels = allocatePixels(out.size);
    if (out.pixels == nullptr)
        return ORBELLE_BMP_NO_MEMORY;
    const orbelle_bmp_error why = decode(reader, &out);
    if (!madeAll(why, reader->options)) {
        std::free(out.pixels);
        return why;
    }
    *pixels = out.pixels;
    if (size != nullptr)
        *size = out.size;
    return why;
}

void orbelle_bmp_free(void *pixels) { std::free(pixels); }

orbelle_bmp_error orbelle_bmp_read_rows(orbelle_bmp_reader *reader, const orbelle_bmp_layout *layout,
                                        orbelle_bmp_row_fn fn, void *user)
{
    Output out{};
    if (fn == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    if (const orbelle_bmp_error why = planLimitedRead(reader, layout, &out); why != ORBELLE_BMP_OK)
        return why;
    out.row = static_cast<unsigned char *>(std::malloc(out.stride));
    if (out.row == nullptr)
        return ORBELLE_BMP_NO_MEMORY;
    // Zeros from the start: only the pixels are ever written.
    std::memset(out.row, 0, out.stride);
    out.fn = fn;
    out.user = user;
    const orbelle_bmp_error why = decode(reader, &out);
    std::free(out.row);
    return why;
}

// Icons and cursors: the directory's entries, and the one the reads work on.
orbelle_bmp_error orbelle_bmp_entry_count(const orbelle_bmp_reader *reader, int *count)
{
    if (reader == nullptr || count == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    *count = reader->icons.count;
    return reader->open ? ORBELLE_BMP_OK : ORBELLE_BMP_NOT_OPEN;
}

orbelle_bmp_error orbelle_bmp_get_entry(const orbelle_bmp_reader *reader, int index, orbelle_bmp_entry *entry)
{
    if (reader == nullptr || entry == nullptr || index < 0 || index >= reader->icons.count)
        return ORBELLE_BMP_BAD_ARGUMENT;
    *entry = reader->icons.entries[index];
    return ORBELLE_BMP_OK;
}

orbelle_bmp_error orbelle_bmp_chosen_entry(const orbelle_bmp_reader *reader, int *index)
{
    if (reader == nullptr || index == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    *index = reader->icons.chosen;
    return reader->open ? ORBELLE_BMP_OK : ORBELLE_BMP_NOT_OPEN;
}

orbelle_bmp_error orbelle_bmp_choose_entry(orbelle_bmp_reader *reader, int index)
{
    if (reader == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    return exclusively(reader, [reader, index] {
        if (reader->icons.count == 0)
            return ORBELLE_BMP_NOT_OPEN;
        if (index < 0 || index >= reader->icons.count)
            return ORBELLE_BMP_BAD_ARGUMENT;
        reader->callbacks.overcounted = false;
        return sourceFault(reader, chooseEntry(reader, index));
    });
}

namespace orbelle {
namespace {

// A push's call on the reader, with the output a destroy from a callback stops.
template <typename Call> orbelle_bmp_error pushing(orbelle_bmp_reader *r, Call call)
{
    return exclusively(r, [r, call] {
        if (r->push == nullptr)
            return ORBELLE_BMP_NOT_OPEN;
        r->out = pushOutput(r->push);
        return call(r->push);
    });
}

} // namespace
} // namespace orbelle

orbelle_bmp_error orbelle_bmp_open_push(orbelle_bmp_reader *reader,
                                        const orbelle_bmp_push_callbacks *callbacks)
{
    if (reader == nullptr || callbacks == nullptr || callbacks->ready == nullptr || callbacks->row == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    return exclusively(reader, [reader, callbacks] {
        closeSource(reader);
        reader->push = startPush(*callbacks, &reader->picture, &reader->limits, &reader->options,
                                 &reader->destroyed, &reader->ready);
        if (reader->push == nullptr)
            return ORBELLE_BMP_NO_MEMORY;
        // No source to read: the reads of a pushed picture cannot reach its bytes.
        reader->source = {};
        reader->readOnce = true;
        reader->open = true;
        return ORBELLE_BMP_OK;
    });
}

orbelle_bmp_error orbelle_bmp_push(orbelle_bmp_reader *reader, const void *data, size_t size)
{
    if (reader == nullptr || (data == nullptr && size > 0))
        return ORBELLE_BMP_BAD_ARGUMENT;
    return pushing(reader, [data, size](PushDecoder *p) {
        return pushBytes(p, static_cast<const unsigned char *>(data), size);
    });
}

orbelle_bmp_error orbelle_bmp_push_end(orbelle_bmp_reader *reader)
{
    if (reader == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    return pushing(reader, [](PushDecoder *p) { return endPushBytes(p); });
}

// The alpha rule, the resolution and truncated pictures.

orbelle_bmp_error orbelle_bmp_set_alpha_rule(orbelle_bmp_reader *reader, int rule)
{
    if (reader == nullptr || rule < ORBELLE_BMP_ALPHA_NEVER || rule > ORBELLE_BMP_ALPHA_IF_ANY)
        return ORBELLE_BMP_BAD_ARGUMENT;
    if (reader->busy)
        return ORBELLE_BMP_BUSY;
    reader->options.alphaRule = static_cast<orbelle_bmp_alpha_rule>(rule);
    return ORBELLE_BMP_OK;
}

orbelle_bmp_error orbelle_bmp_alpha_found(const orbelle_bmp_reader *reader, int *found)
{
    if (reader == nullptr || found == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    *found = reader->made && reader->found.alpha ? 1 : 0;
    return reader->made ? ORBELLE_BMP_OK : ORBELLE_BMP_NOT_OPEN;
}

orbelle_bmp_error orbelle_bmp_get_resolution(const orbelle_bmp_reader *reader, int32_t *x, int32_t *y)
{
    if (reader == nullptr || x == nullptr || y == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    const InfoHeader &h = reader->picture.headers.header;
    *x = reader->open ? h.xPelsPerMeter : 0;
    *y = reader->open ? h.yPelsPerMeter : 0;
    return reader->open ? ORBELLE_BMP_OK : ORBELLE_BMP_NOT_OPEN;
}

orbelle_bmp_error orbelle_bmp_set_keep_truncated(orbelle_bmp_reader *reader, int keep)
{
    if (reader == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    if (reader->busy)
        return ORBELLE_BMP_BUSY;
    reader->options.keepTruncated = keep != 0;
    return ORBELLE_BMP_OK;
}

orbelle_bmp_error orbelle_bmp_rows_read(const orbelle_bmp_reader *reader, int *rows)
{
    if (reader == nullptr || rows == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    *rows = reader->made ? static_cast<int>(reader->found.rowsRead) : 0;
    return reader->made ? ORBELLE_BMP_OK : ORBELLE_BMP_NOT_OPEN;
}
