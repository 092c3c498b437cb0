#include "source.h"
#include "file_position.h"

#include <algorithm>
#include <cstring>

namespace orbelle {

namespace {

std::size_t readStream(void *user, void *buffer, std::size_t size)
{
    return std::fread(buffer, 1, size, static_cast<StreamState *>(user)->stream);
}

int seekInStream(void *user, std::uint64_t offset)
{
    const auto *s = static_cast<StreamState *>(user);
    return offset <= UINT64_MAX - s->base && seekStream(s->stream, s->base + offset) ? 0 : -1;
}

std::size_t readMemory(void *user, void *buffer, std::size_t size)
{
    auto *m = static_cast<MemoryState *>(user);
    const std::size_t count = std::min(size, m->size - m->at);
    if (count > 0)
        std::memcpy(buffer, m->data + m->at, count);
    m->at += count;
    return count;
}

int seekInMemory(void *user, std::uint64_t offset)
{
    auto *m = static_cast<MemoryState *>(user);
    m->at = static_cast<std::size_t>(std::min<std::uint64_t>(offset, m->size));
    return 0;
}

std::size_t readCallback(void *user, void *buffer, std::size_t size)
{
    auto *c = static_cast<CallbackState *>(user);
    const std::size_t n = c->io.read(c->io.user, buffer, size);
    if (n <= size)
        return n;
    c->overcounted = true;
    return 0;
}

int seekCallback(void *user, std::uint64_t offset)
{
    const auto *c = static_cast<CallbackState *>(user);
    return c->io.seek(c->io.user, offset);
}

bool givesWhatItHolds(std::FILE *f, std::uint64_t length)
{
    const int c = std::fgetc(f);
    if (c == EOF)
        return std::ferror(f) == 0;
    return length > 0 && std::ungetc(c, f) == c;
}

} // namespace

orbelle_bmp_error streamSource(StreamState *state, Source *source)
{
    std::FILE *f = state->stream;
    *source = {{readStream, nullptr, state}, false, 0};
    if (!streamPosition(f, &state->base))
        return ORBELLE_BMP_OK;
    std::uint64_t end = 0;
    if (!streamEnd(f, &end) || end < state->base || !seekStream(f, state->base) ||
        !givesWhatItHolds(f, end - state->base))
        return ORBELLE_BMP_CANNOT_READ;
    *source = {{readStream, seekInStream, state}, true, end - state->base};
    return ORBELLE_BMP_OK;
}

Source memorySource(MemoryState *state) { return {{readMemory, seekInMemory, state}, true, state->size}; }

Source callbackSource(CallbackState *state)
{
    return {{readCallback, state->io.seek != nullptr ? seekCallback : nullptr, state}, false, 0};
}

std::size_t readSome(const Source &source, void *buffer, std::size_t size)
{
    auto *at = static_cast<unsigned char *>(buffer);
    std::size_t got = 0;
    // A callback may give less than asked before its end, as read(2) does on a pipe.
    while (got < size) {
        const std::size_t n = source.io.read(source.io.user, at + got, size - got);
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

} // namespace orbelle
