#include "read_threads.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace orbelle {

namespace {

// Each thread's share of the output at least: below it, starting a thread costs more than the
// share takes to convert.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;

struct Band
{
    SourceCopy state;
    Source source;
    const orbelle_bmp_limits *limits;
    const ReadOptions *options;
    Picture picture;
    Output out;
    ReadFindings found;
    orbelle_bmp_error why;
};
// Released with free alone: the library takes its memory from malloc, and no C++ runtime.
static_assert(std::is_trivially_destructible_v<Band>);

void readBand(Band *b)
{
    b->why = readPicture(b->source, *b->limits, b->picture, *b->options, &b->out, &b->found);
}

#ifndef _WIN32
void *bandThread(void *band)
{
    readBand(static_cast<Band *>(band));
    return nullptr;
}
#endif

} // namespace

orbelle_bmp_error readPictureOnThreads(const Source &source, const orbelle_bmp_limits &limits,
                                       const Picture &picture, const ReadOptions &options, Output *out,
                                       ReadFindings *found, int threads)
{
    const RowLayout &rows = picture.rows;
    const bool whole = out->width == rows.width && out->height == rows.height;
    const auto wanted = static_cast<std::size_t>(std::clamp(threads, 1, ORBELLE_BMP_MAX_THREADS));
    const std::size_t count = std::min({wanted, out->size / kBandBytes, rows.height});
    SourceCopy probe;
    Source second{};
    // Rows that depend on others: made for rows the source lacks, or given alpha by any row's.
    const bool rowsAlone = !(options.keepTruncated && picture.rowsMayLack) &&
                           !(options.alphaRule == ORBELLE_BMP_ALPHA_IF_ANY && picture.fmt.bits == 32);
    if (count < 2 || !whole || out->pixels == nullptr || isRunLength(picture.fmt) || !rowsAlone ||
        !copySource(source, &probe, &second))
        return readPicture(source, limits, picture, options, out, found);
    // Off the stack: a band holds the picture's headers, colour table and all.
    auto *bands = static_cast<Band *>(std::malloc(count * sizeof(Band)));
    if (bands == nullptr)
        return readPicture(source, limits, picture, options, out, found);
    // Stored rows [first, first + height) of the file, in bands of nearly equal height.
    std::size_t first = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Band &b = *::new (&bands[i]) Band{};
        copySource(source, &b.state, &b.source);
        const std::size_t height = rows.height / count + (i < rows.height % count ? 1 : 0);
        b.limits = &limits;
        b.options = &options;
        b.picture = picture;
        b.picture.rows.height = height;
        b.picture.rows.offset = rows.offset + std::uint64_t{first} * rows.stride;
        // The band's rows counted from the picture's bottom, and where they lie in the buffer.
        const std::size_t bottom = rows.topDown ? rows.height - first - height : first;
        const std::size_t index = out->topDown ? rows.height - bottom - height : bottom;
        b.out = *out;
        b.out.height = height;
        b.out.size = height * out->stride;
        b.out.pixels = out->pixels + index * out->stride;
        b.why = ORBELLE_BMP_OK;
        first += height;
    }
    // The caller's thread reads the first band while the others read theirs.
#ifdef _WIN32
    for (std::size_t i = 0; i < count; ++i)
        readBand(&bands[i]);
#else
    pthread_t ids[ORBELLE_BMP_MAX_THREADS] = {};
    bool started[ORBELLE_BMP_MAX_THREADS] = {};
    for (std::size_t i = 1; i < count; ++i)
        started[i] = pthread_create(&ids[i], nullptr, bandThread, &bands[i]) == 0;
    readBand(&bands[0]);
    for (std::size_t i = 1; i < count; ++i) {
        if (started[i])
            pthread_join(ids[i], nullptr);
        else
            readBand(&bands[i]);
    }
#endif
    // The first failure in the file's order, as one thread reading it all would have met it.
    orbelle_bmp_error why = ORBELLE_BMP_OK;
    *found = {};
    for (std::size_t i = 0; i < count && why == ORBELLE_BMP_OK; ++i) {
        why = bands[i].why;
        found->alpha = found->alpha || bands[i].found.alpha;
        found->rowsRead += bands[i].found.rowsRead;
    }
    std::free(bands);
    return why;
}

} // namespace orbelle
