#include "source.h"
#include "file_position.h"
#include "picture_file.h"

#include <algorithm>
#include <cstdlib>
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

// The file's start is read at the open; a whole small file then needs no other read.
constexpr std::size_t kFileBuffer = std::size_t{64} * 1024;

// Reads at f's position into at, straight where as much as the buffer holds or more is left.
std::size_t readFile(void *user, void *buffer, std::size_t size)
{
    auto *f = static_cast<FileState *>(user);
    auto *to = static_cast<unsigned char *>(buffer);
    if (f->at >= f->length)
        return 0;
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, f->length - f->at));
    std::size_t got = 0;
    while (got < size) {
        if (f->at >= f->bufferAt && f->at < f->bufferAt + f->held) {
            const auto from = static_cast<std::size_t>(f->at - f->bufferAt);
            const std::size_t n = std::min(size - got, f->held - from);
            std::memcpy(to + got, f->buffer + from, n);
            got += n;
            f->at += n;
            continue;
        }
        const bool straight = size - got >= f->capacity;
        const auto wanted =
            straight ? size - got
                     : static_cast<std::size_t>(std::min<std::uint64_t>(f->capacity, f->length - f->at));
        const long long n = readAt(f->fd, straight ? to + got : f->buffer, wanted, f->at);
        if (n <= 0)
            break; // the file ended early, or an error: the caller sees a short read
        if (straight) {
            got += static_cast<std::size_t>(n);
            f->at += static_cast<std::uint64_t>(n);
        } else {
            f->bufferAt = f->at;
            f->held = static_cast<std::size_t>(n);
        }
    }
    return got;
}

int seekInFile(void *user, std::uint64_t offset)
{
    static_cast<FileState *>(user)->at = offset;
    return 0;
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

orbelle_bmp_error fileSource(const char *path, FileState *state, Source *source)
{
    closeFile(state);
    int fd = -1;
    std::uint64_t length = 0;
    switch (openPictureFile(path, &fd, &length)) {
    case Opening::cannotOpen: return ORBELLE_BMP_CANNOT_OPEN;
    case Opening::notARegularFile: return ORBELLE_BMP_CANNOT_READ;
    case Opening::regularFile: break;
    }
    // At least one byte: an empty file must give none.
    const auto wanted = static_cast<std::size_t>(std::clamp<std::uint64_t>(length, 1, kFileBuffer));
    if (state->capacity < wanted) {
        if (state->buffer != state->start)
            std::free(state->buffer);
        state->buffer = static_cast<unsigned char *>(std::malloc(wanted));
        state->capacity = wanted;
        if (state->buffer == nullptr) {
            state->buffer = state->start;
            state->capacity = state->startSize;
            closeDescriptor(fd);
            return ORBELLE_BMP_CANNOT_OPEN;
        }
    }
    state->fd = fd;
    state->length = length;
    *source = {{readFile, seekInFile, state}, true, length};
    const long long n = readAt(fd, state->buffer, wanted, 0);
    if (n < 0 || (length == 0 && n > 0))
        return ORBELLE_BMP_CANNOT_READ;
    state->held = static_cast<std::size_t>(n);
    if (state->held == length) {
        state->whole = {state->buffer, state->held, 0};
        *source = memorySource(&state->whole);
    }
    return ORBELLE_BMP_OK;
}

std::FILE *fileStream(const FileState &state)
{
    if (state.fd >= 0 && state.stream == nullptr)
        state.stream = streamOfFile(state.fd);
    return state.stream;
}

bool isFileSource(const Source &source, const FileState &state)
{
    return source.io.user == &state || source.io.user == &state.whole;
}

FileState fileState(unsigned char *start, std::size_t size)
{
    FileState state;
    state.buffer = state.start = start;
    state.capacity = state.startSize = size;
    return state;
}

void closeFile(FileState *state)
{
    if (state->stream != nullptr)
        std::fclose(state->stream);
    else if (state->fd >= 0)
        closeDescriptor(state->fd);
    // Field by field: a whole new state built and copied over stalls on its own stores.
    state->fd = -1;
    state->length = 0;
    state->at = 0;
    state->bufferAt = 0;
    state->held = 0;
    state->stream = nullptr;
    state->whole = {};
}

void releaseFile(FileState *state)
{
    closeFile(state);
    if (state->buffer != state->start)
        std::free(state->buffer);
    *state = fileState(state->start, state->startSize);
}

Source memorySource(MemoryState *state) { return {{readMemory, seekInMemory, state}, true, state->size}; }

Source callbackSource(CallbackState *state)
{
    return {{readCallback, state->io.seek != nullptr ? seekCallback : nullptr, state}, false, 0};
}

bool copySource(const Source &source, SourceCopy *copy, Source *second)
{
    if (source.io.read == readMemory) {
        copy->memory = *static_cast<const MemoryState *>(source.io.user);
        *second = memorySource(&copy->memory);
        return true;
    }
    if (source.io.read == readFile) {
        // No buffer: every read goes straight where it is wanted, and the copy is never closed.
        const auto &f = *static_cast<const FileState *>(source.io.user);
        copy->file = FileState{};
        copy->file.fd = f.fd;
        copy->file.length = f.length;
        copy->file.at = f.at;
        *second = {{readFile, seekInFile, &copy->file}, true, f.length};
        return true;
    }
    return false;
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
