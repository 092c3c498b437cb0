#include "run_length_read.h"
#include "row_reader.h"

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
                                const ColourTable &table, RunRowFn fn, void *user)
{
    Relay r{fn, user, false};
    RunLengthDecoder *d = startRunLength(rows.width, rows.height, bitsPerPixel, &table, relay, &r);
    auto *scratch = static_cast<unsigned char *>(std::malloc(kReadBytes));
    if (d == nullptr || scratch == nullptr) {
        finishRunLength(d);
        std::free(scratch);
        return ORBELLE_BMP_NO_MEMORY;
    }
    for (bool more = true; more;) {
        const std::size_t got = readSome(source, scratch, kReadBytes);
        more = feedRunLength(d, scratch, got) && got == kReadBytes;
    }
    endRunLength(d);
    finishRunLength(d);
    std::free(scratch);
    return r.stopped ? ORBELLE_BMP_STOPPED : ORBELLE_BMP_OK;
}

} // namespace orbelle
