#include "run_length_read.h"
#include "row_reader.h"

#include <algorithm>
#include <cstdlib>

namespace orbelle {

namespace {

struct Relay
{
    RunRowFn fn;
    void *user;
    bool stopped;
};

bool relay(void *user, const unsigned char *row)
{
    auto *r = static_cast<Relay *>(user);
    r->stopped = !r->fn(r->user, row);
    return !r->stopped;
}

} // namespace

orbelle_bmp_error readRunLength(const Source &source, const RowLayout &rows, unsigned bitsPerPixel,
                                const ColourTable &table, RunRowFn fn, void *user, std::uint64_t streamBytes)
{
    Relay r{fn, user, false};
    RunLengthDecoder *d = startRunLength(rows.width, rows.height, bitsPerPixel, &table, relay, &r);
    auto *scratch = static_cast<unsigned char *>(std::malloc(kReadBytes));
    if (d == nullptr || scratch == nullptr) {
        finishRunLength(d);
        std::free(scratch);
        return ORBELLE_BMP_NO_MEMORY;
    }
    // Runs past a full row and deltas of nothing paint nothing, so a stream may go on without
    // end: only its length or the limit ends it.
    bool more = true, ended = false;
    for (std::uint64_t left = streamBytes; more && !ended && left > 0;) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBytes, left));
        const std::size_t got = readSome(source, scratch, wanted);
        left -= got;
        more = feedRunLength(d, scratch, got);
        ended = got < wanted;
    }
    // A stream that ends right at the limit is a stream, not one that goes on: one byte tells.
    unsigned char next = 0;
    if (more && !ended && readSome(source, &next, 1) == 1) {
        finishRunLength(d);
        std::free(scratch);
        return ORBELLE_BMP_OVER_LIMIT;
    }
    endRunLength(d);
    finishRunLength(d);
    std::free(scratch);
    return r.stopped ? ORBELLE_BMP_STOPPED : ORBELLE_BMP_OK;
}

} // namespace orbelle
