// Orbelle's BMP decoder, its C++ interface: a layer over the C one (orbelle/bmp.h) in this header
// alone, so that what a program links is the C names only. See bmp.h for what each call does.
#pragma once

#include <orbelle/bmp.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

// A callback's exception is carried past the C library, which is built without them, and thrown
// again once the C call has returned; without exceptions there is none to carry.
#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
#define ORBELLE_BMP_CXX_EXCEPTIONS 1
#include <exception>
#else
#define ORBELLE_BMP_CXX_EXCEPTIONS 0
#endif

namespace orbelle {

// Why a picture cannot be read; none when it can. The values are the C interface's.
enum class BmpError
{
    none = ORBELLE_BMP_OK,
    cannotOpen = ORBELLE_BMP_CANNOT_OPEN,
    cannotRead = ORBELLE_BMP_CANNOT_READ,
    notBmp = ORBELLE_BMP_NOT_BMP,
    truncated = ORBELLE_BMP_TRUNCATED,
    paletted = ORBELLE_BMP_PALETTED,
    compressed = ORBELLE_BMP_COMPRESSED,
    headerKind = ORBELLE_BMP_HEADER_KIND,
    bitCount = ORBELLE_BMP_BIT_COUNT,
    offsetInHeaders = ORBELLE_BMP_OFFSET_IN_HEADERS,
    offsetPastEnd = ORBELLE_BMP_OFFSET_PAST_END,
    noPixels = ORBELLE_BMP_NO_PIXELS,
    tooLarge = ORBELLE_BMP_TOO_LARGE,
    noMemory = ORBELLE_BMP_NO_MEMORY,
    sizeOutOfRange = ORBELLE_BMP_SIZE_OUT_OF_RANGE,
    notOpen = ORBELLE_BMP_NOT_OPEN,
    badArgument = ORBELLE_BMP_BAD_ARGUMENT,
    cannotReread = ORBELLE_BMP_CANNOT_REREAD,
    overLimit = ORBELLE_BMP_OVER_LIMIT,
    bufferTooSmall = ORBELLE_BMP_BUFFER_TOO_SMALL,
    stopped = ORBELLE_BMP_STOPPED,
    busy = ORBELLE_BMP_BUSY,
    cannotWrite = ORBELLE_BMP_CANNOT_WRITE,
};

// What the error means, in a short sentence with no full stop and no newline.
inline const char *describe(BmpError error)
{
    return orbelle_bmp_describe(static_cast<orbelle_bmp_error>(error));
}

using BmpInfo = orbelle_bmp_info;
using BmpIo = orbelle_bmp_io;
using BmpLimits = orbelle_bmp_limits;
// The caller's layout: size, format, order and stride.
using OutputLayout = orbelle_bmp_layout;
// An icon's or a cursor's entry as its directory lists it.
using BmpEntry = orbelle_bmp_entry;
// The C interface's callbacks of a push (openPush takes C++ callables too).
using BmpPushCallbacks = orbelle_bmp_push_callbacks;
// A picture to write, and how to write it.
using BmpPicture = orbelle_bmp_picture;
using BmpWriteOptions = orbelle_bmp_write_options;

// Whether the fourth byte of plain 32-bit pixels is alpha (see orbelle_bmp_set_alpha_rule).
enum class BmpAlphaRule
{
    never = ORBELLE_BMP_ALPHA_NEVER,
    always = ORBELLE_BMP_ALPHA_ALWAYS,
    ifAny = ORBELLE_BMP_ALPHA_IF_ANY,
};

// The resolution as stored, in pixels per metre; many writers store 0.
struct BmpResolution
{
    std::int32_t x;
    std::int32_t y;
};

// The file header's five fields as read, low byte first, and how many of them the file holds
// whole (a file cut inside them has the first ones only; the others are 0).
struct BmpFileHeader
{
    std::uint16_t bfType;
    std::uint32_t bfSize;
    std::uint16_t bfReserved1;
    std::uint16_t bfReserved2;
    std::uint32_t bfOffBits;
    int fieldsRead;
};

// What the headers say: filled in as far as the file goes, whatever open returns; width and
// height are those of the picture once open has said none.
struct BmpHeader
{
    BmpFileHeader file;
    unsigned bitsPerPixel;
    int width;
    int height;
    bool topDown; // the rows are stored top row first
};

// Pixels in the first layout the decoder had: rows bottom row first, 3 bytes a pixel (red, green,
// blue), each row padded with zeros to a multiple of 4 bytes. The block comes from malloc and is
// the caller's, to release with std::free.
struct BmpPixels
{
    unsigned char *rgb;
    int width;
    int height;
};

// Releases a block the decoder made (orbelle_bmp_read_alloc) with the library's own free.
struct BmpFree
{
    void operator()(unsigned char *pixels) const noexcept { orbelle_bmp_free(pixels); }
};
// A block of pixels the decoder made, released as it goes.
using BmpBlock = std::unique_ptr<unsigned char[], BmpFree>;

namespace detail {

// What a callback called from C threw, kept until the C call has returned: the library is built
// without exceptions, and one thrown through it would leave the reader busy.
class CarriedException
{
public:
    // fn's answer as the C interface takes it: 0 to go on, 1 to stop (also where fn threw).
    template <typename Fn> int answer(Fn fn) noexcept
    {
#if ORBELLE_BMP_CXX_EXCEPTIONS
        try {
            return fn() ? 0 : 1;
        } catch (...) {
            thrown_ = std::current_exception();
            return 1;
        }
#else
        return fn() ? 0 : 1;
#endif
    }
    // Throws what a callback threw, once.
    void rethrow()
    {
#if ORBELLE_BMP_CXX_EXCEPTIONS
        if (thrown_)
            std::rethrow_exception(std::exchange(thrown_, nullptr));
#endif
    }

private:
#if ORBELLE_BMP_CXX_EXCEPTIONS
    std::exception_ptr thrown_;
#endif
};

} // namespace detail

// One picture, open between its two phases: open reads and checks the headers, readPixels
// makes the pixels at a size and in a layout the caller chooses, as often as the source allows.
// It moves but is not copied. A reader moved from is empty, like one that could not be made:
// its header and info are zeros, its reads say badArgument, and an open or setLimits makes it a
// new reader first (noMemory where there is none to be had). Its callbacks may call it as the C
// interface's may, but must not destroy or move it: the object is still in use when they return.
class BmpReader
{
public:
    BmpReader() : reader_(orbelle_bmp_create()) {}
    ~BmpReader() { orbelle_bmp_destroy(reader_); }
    BmpReader(const BmpReader &) = delete;
    BmpReader &operator=(const BmpReader &) = delete;
    BmpReader(BmpReader &&other) noexcept
        : reader_(std::exchange(other.reader_, nullptr)), header_(std::exchange(other.header_, {})),
          pushCalls_(std::move(other.pushCalls_))
    {
        ownPushCalls();
    }
    BmpReader &operator=(BmpReader &&other) noexcept
    {
        if (this != &other) {
            orbelle_bmp_destroy(reader_);
            reader_ = std::exchange(other.reader_, nullptr);
            header_ = std::exchange(other.header_, {});
            pushCalls_ = std::move(other.pushCalls_);
            ownPushCalls();
        }
        return *this;
    }

    BmpError open(const char *path) { return opened(orbelle_bmp_open_path(made(), path)); }
    // From the stream's current position; the stream stays the caller's.
    BmpError open(std::FILE *stream) { return opened(orbelle_bmp_open_file(made(), stream)); }
    BmpError openMemory(const void *data, std::size_t size)
    {
        return opened(orbelle_bmp_open_memory(made(), data, size));
    }
    BmpError open(const BmpIo &io) { return opened(orbelle_bmp_open_io(made(), &io)); }
    BmpError setLimits(const BmpLimits &limits)
    {
        return made() == nullptr ? BmpError::noMemory : error(orbelle_bmp_set_limits(reader_, &limits));
    }

    // The C interface's reader, for its calls that this layer does not make; nullptr when empty.
    // It stays this object's.
    orbelle_bmp_reader *handle() const noexcept { return reader_; }

    const BmpHeader &header() const { return header_; }
    BmpInfo info() const
    {
        BmpInfo info{};
        orbelle_bmp_get_info(reader_, &info);
        return info;
    }
    // The stream the picture is read from, or nullptr. Kept for 1.x, deprecated: a caller that
    // wants the stream opens it and hands it to open(FILE *).
    std::FILE *stream() const { return orbelle_bmp_stream(reader_); }

    BmpError bufferSize(const OutputLayout &layout, std::size_t *size) const
    {
        return error(orbelle_bmp_buffer_size(reader_, &layout, size));
    }
    BmpError readPixels(const OutputLayout &layout, void *buffer, std::size_t size)
    {
        return error(orbelle_bmp_read(reader_, &layout, buffer, size));
    }
    BmpError readPixels(const OutputLayout &layout, unsigned char **pixels, std::size_t *size)
    {
        return error(orbelle_bmp_read_alloc(reader_, &layout, pixels, size));
    }
    // Into a block of the decoder's own, which replaces what pixels held wherever the decoder
    // hands one over (see orbelle_bmp_read_alloc); *size (unless size is nullptr) is then its bytes.
    BmpError readPixels(const OutputLayout &layout, BmpBlock &pixels, std::size_t *size = nullptr)
    {
        unsigned char *block = nullptr;
        const BmpError why = readPixels(layout, &block, size);
        if (block != nullptr)
            pixels.reset(block);
        return why;
    }
    // Each row to fn(y, row), which returns true to go on; fn is called from a copy. An exception
    // from fn stops the read and comes out of readRows, the reader ready for the next call.
    template <typename Fn> BmpError readRows(const OutputLayout &layout, Fn fn)
    {
        RowCall<Fn> call;
        call.fn = &fn;
        const BmpError why = error(orbelle_bmp_read_rows(reader_, &layout, eachRow<Fn>, &call));
        call.rethrow();
        return why;
    }
    // At width x height in the first layout; fills *pixels only when it returns none, or
    // truncated from a reader that keeps truncated pictures (the block is then whole).
    BmpError readPixels(int width, int height, BmpPixels *pixels)
    {
        if (pixels == nullptr)
            return BmpError::badArgument;
        const OutputLayout layout{width, height, ORBELLE_BMP_RGB, ORBELLE_BMP_BOTTOM_UP,
                                  ORBELLE_BMP_STRIDE_ALIGN4};
        unsigned char *rgb = nullptr;
        const BmpError why = readPixels(layout, &rgb, nullptr);
        if (rgb != nullptr)
            *pixels = {rgb, width, height};
        return why;
    }
    // The same at the picture's own size.
    BmpError readPixels(BmpPixels *pixels) { return readPixels(header_.width, header_.height, pixels); }

    // The reader's settings, for the opens and reads from then on and kept across opens: the
    // alpha rule, and truncated pictures read with what the source holds (a read then says
    // truncated with its whole output made). An empty reader is made again first, as by an open.
    BmpError setAlphaRule(BmpAlphaRule rule)
    {
        return made() == nullptr ? BmpError::noMemory
                                 : error(orbelle_bmp_set_alpha_rule(reader_, static_cast<int>(rule)));
    }
    BmpError setKeepTruncated(bool keep)
    {
        return made() == nullptr ? BmpError::noMemory
                                 : error(orbelle_bmp_set_keep_truncated(reader_, keep ? 1 : 0));
    }
    // Whole reads into a buffer on up to `threads` threads (see orbelle_bmp_set_threads).
    BmpError setThreads(int threads)
    {
        return made() == nullptr ? BmpError::noMemory : error(orbelle_bmp_set_threads(reader_, threads));
    }
    // What the last read found: whether its pixels carried alpha, and how many of the picture's
    // rows it took from the source (false and 0 before a read has made the pixels).
    bool alphaFound() const
    {
        int found = 0;
        orbelle_bmp_alpha_found(reader_, &found);
        return found != 0;
    }
    int rowsRead() const
    {
        int rows = 0;
        orbelle_bmp_rows_read(reader_, &rows);
        return rows;
    }
    // As the open found it; zeros before an open has reached a source.
    BmpResolution resolution() const
    {
        BmpResolution r{0, 0};
        orbelle_bmp_get_resolution(reader_, &r.x, &r.y);
        return r;
    }

    // Icons and cursors: the directory's entries (none for a BMP), and the one the reads work on
    // (-1 for a BMP). chooseEntry examines another, and header() and info() are then its own.
    int entryCount() const
    {
        int count = 0;
        orbelle_bmp_entry_count(reader_, &count);
        return count;
    }
    BmpError entry(int index, BmpEntry *entry) const
    {
        return error(orbelle_bmp_get_entry(reader_, index, entry));
    }
    int chosenEntry() const
    {
        int index = -1;
        orbelle_bmp_chosen_entry(reader_, &index);
        return index;
    }
    BmpError chooseEntry(int index)
    {
        const BmpError why = error(orbelle_bmp_choose_entry(reader_, index));
        takeHeader();
        return why;
    }

    // Pushed bytes (see orbelle_bmp_open_push). ready(const BmpInfo &, OutputLayout &) and
    // row(int y, const unsigned char *row) each return true to go on; the reader keeps copies of
    // them until it opens again or goes, and header() is the picture's from ready's call on. An
    // exception from either stops the push, and push or pushEnd throws it once the library has
    // returned.
    template <typename Ready, typename Row> BmpError openPush(Ready ready, Row row)
    {
        if (made() == nullptr)
            return BmpError::noMemory;
        PushCallsPtr calls(new (std::nothrow) PushCallsOf<Ready, Row>(std::move(ready), std::move(row)));
        if (calls == nullptr)
            return BmpError::noMemory;
        const BmpPushCallbacks callbacks{PushCallsOf<Ready, Row>::ready, PushCallsOf<Ready, Row>::row,
                                         calls.get()};
        // The push under way keeps its callables where this one is refused (a callback's own call).
        const BmpError why = opened(orbelle_bmp_open_push(reader_, &callbacks));
        if (why == BmpError::none) {
            pushCalls_ = std::move(calls);
            ownPushCalls();
        }
        return why;
    }
    // The C interface's callbacks as they are.
    BmpError openPush(const BmpPushCallbacks &callbacks)
    {
        if (made() == nullptr)
            return BmpError::noMemory;
        const BmpError why = opened(orbelle_bmp_open_push(reader_, &callbacks));
        if (why == BmpError::none)
            pushCalls_.reset();
        return why;
    }
    BmpError push(const void *data, std::size_t size)
    {
        return pushed(orbelle_bmp_push(reader_, data, size));
    }
    BmpError pushEnd() { return pushed(orbelle_bmp_push_end(reader_)); }

private:
    static BmpError error(orbelle_bmp_error e) { return static_cast<BmpError>(e); }
    template <typename Fn> struct RowCall : detail::CarriedException
    {
        Fn *fn;
    };
    // Called from C: nothing may leave it but its answer.
    template <typename Fn> static int eachRow(void *user, int y, const unsigned char *row) noexcept
    {
        RowCall<Fn> &call = *static_cast<RowCall<Fn> *>(user);
        return call.answer([&] { return (*call.fn)(y, row); });
    }
    // A push's callables, where the C callbacks find them whichever object holds the reader.
    // Released through a function of its own type rather than a virtual destructor, so that the
    // header asks for no run-time type information.
    struct PushCalls : detail::CarriedException
    {
        void (*release)(PushCalls *calls) noexcept;
        BmpReader *owner; // whose header ready brings up to date
    };
    struct ReleasePushCalls
    {
        void operator()(PushCalls *calls) const noexcept { calls->release(calls); }
    };
    using PushCallsPtr = std::unique_ptr<PushCalls, ReleasePushCalls>;
    template <typename Ready, typename Row> struct PushCallsOf final : PushCalls
    {
        PushCallsOf(Ready ready, Row row) : ready_(std::move(ready)), row_(std::move(row))
        {
            release = [](PushCalls *calls) noexcept { delete static_cast<PushCallsOf *>(calls); };
        }
        static int ready(void *user, const BmpInfo *info, OutputLayout *layout) noexcept
        {
            PushCallsOf &calls = *static_cast<PushCallsOf *>(user);
            calls.owner->takeHeader();
            return calls.answer([&] { return calls.ready_(*info, *layout); });
        }
        static int row(void *user, int y, const unsigned char *row) noexcept
        {
            PushCallsOf &calls = *static_cast<PushCallsOf *>(user);
            return calls.answer([&] { return calls.row_(y, row); });
        }
        Ready ready_;
        Row row_;
    };
    void ownPushCalls()
    {
        if (pushCalls_ != nullptr)
            pushCalls_->owner = this;
    }
    BmpError pushed(orbelle_bmp_error e)
    {
        takeHeader();
        if (pushCalls_ != nullptr)
            pushCalls_->rethrow();
        return error(e);
    }
    // The reader, made again if it was moved from or could not be made.
    orbelle_bmp_reader *made()
    {
        if (reader_ == nullptr)
            reader_ = orbelle_bmp_create();
        return reader_;
    }
    // The header as the open left it; a reader that could not be made has no memory to open with.
    BmpError opened(orbelle_bmp_error e)
    {
        if (reader_ == nullptr)
            return BmpError::noMemory;
        takeHeader();
        return error(e);
    }
    void takeHeader()
    {
        BmpInfo i = info();
        header_ = {{i.bf_type, i.bf_size, i.bf_reserved1, i.bf_reserved2, i.bf_off_bits, i.file_fields_read},
                   i.bits_per_pixel,
                   i.width,
                   i.height,
                   i.top_down != 0};
    }

    orbelle_bmp_reader *reader_;
    BmpHeader header_{};
    PushCallsPtr pushCalls_;
};

// Writes BMP files (see orbelle_bmp_write_size and what follows it) with the options it was made
// with: by default the bits chosen from the picture, and 72 dots an inch.
class BmpWriter
{
public:
    BmpWriter() : options_() { orbelle_bmp_default_write_options(&options_); }
    explicit BmpWriter(const BmpWriteOptions &options) : options_(options) {}
    const BmpWriteOptions &options() const { return options_; }

    // The file's size in bytes.
    BmpError fileSize(const BmpPicture &picture, std::size_t *size) const
    {
        return error(orbelle_bmp_write_size(&picture, &options_, size));
    }
    // At path, whole or not at all.
    BmpError write(const BmpPicture &picture, const char *path) const
    {
        return error(orbelle_bmp_write_path(&picture, &options_, path));
    }
    // At the stream's position; the stream stays the caller's.
    BmpError write(const BmpPicture &picture, std::FILE *stream) const
    {
        return error(orbelle_bmp_write_file(&picture, &options_, stream));
    }
    // Into the size bytes at buffer; *written (unless nullptr) is then the file's size.
    BmpError write(const BmpPicture &picture, void *buffer, std::size_t size, std::size_t *written) const
    {
        return error(orbelle_bmp_write_memory(&picture, &options_, buffer, size, written));
    }
    // Into a block of the library's own, which replaces what file held only when it returns none.
    BmpError write(const BmpPicture &picture, BmpBlock &file, std::size_t *size = nullptr) const
    {
        unsigned char *block = nullptr;
        const BmpError why = error(orbelle_bmp_write_alloc(&picture, &options_, &block, size));
        if (block != nullptr)
            file.reset(block);
        return why;
    }
    // A piece at a time to fn(const unsigned char *data, std::size_t size), which returns how many
    // bytes it took: fewer fail the write (cannotWrite). An exception from fn fails it too, and is
    // thrown once the library has returned.
    template <typename Fn> BmpError writeTo(const BmpPicture &picture, Fn fn) const
    {
        WriteCall<Fn> call;
        call.fn = &fn;
        const BmpError why = error(orbelle_bmp_write_io(&picture, &options_, eachPiece<Fn>, &call));
        call.rethrow();
        return why;
    }

private:
    static BmpError error(orbelle_bmp_error e) { return static_cast<BmpError>(e); }
    template <typename Fn> struct WriteCall : detail::CarriedException
    {
        Fn *fn;
    };
    template <typename Fn>
    static std::size_t eachPiece(void *user, const void *data, std::size_t size) noexcept
    {
        WriteCall<Fn> &call = *static_cast<WriteCall<Fn> *>(user);
        std::size_t taken = 0;
        // The piece counts as taken only as far as fn says; a throw takes none of it.
        call.answer([&] {
            taken = (*call.fn)(static_cast<const unsigned char *>(data), size);
            return true;
        });
        return taken;
    }

    BmpWriteOptions options_;
};

} // namespace orbelle
