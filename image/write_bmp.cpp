// The writer's C interface: the destinations, each a sink for the encoder (bmp_encoder.h), and
// the path's file replaced whole (replace_file.h).
#include <orbelle/bmp.h>

#include "bmp_encoder.h"
#include "replace_file.h"

#include <cstdlib>

namespace orbelle {
namespace writing {
namespace {

struct CallbackSink
{
    orbelle_bmp_write_fn fn;
    void *user;
};

bool putToCallback(void *self, const unsigned char *data, std::size_t size)
{
    const auto *sink = static_cast<const CallbackSink *>(self);
    return sink->fn(sink->user, data, size) == size;
}

bool putToStream(void *self, const unsigned char *data, std::size_t size)
{
    return std::fwrite(data, 1, size, static_cast<std::FILE *>(self)) == size;
}

// The whole file into a stream, flushed, so that a write the stream's buffer held back fails here.
orbelle_bmp_error encodeToStream(const Encoding &plan, std::FILE *stream)
{
    const orbelle_bmp_error why = encodeTo(plan, {putToStream, stream});
    if (why != ORBELLE_BMP_OK)
        return why;
    return std::fflush(stream) == 0 ? ORBELLE_BMP_OK : ORBELLE_BMP_CANNOT_WRITE;
}

} // namespace
} // namespace writing
} // namespace orbelle

using namespace orbelle;

void orbelle_bmp_default_write_options(orbelle_bmp_write_options *options)
{
    if (options != nullptr)
        *options = {0, ORBELLE_BMP_DEFAULT_RESOLUTION, ORBELLE_BMP_DEFAULT_RESOLUTION};
}

orbelle_bmp_error orbelle_bmp_write_size(const orbelle_bmp_picture *picture,
                                         const orbelle_bmp_write_options *options, size_t *size)
{
    Encoding plan{};
    if (size == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    const orbelle_bmp_error why = planEncoding(picture, options, &plan);
    if (why == ORBELLE_BMP_OK)
        *size = plan.fileBytes;
    return why;
}

orbelle_bmp_error orbelle_bmp_write_memory(const orbelle_bmp_picture *picture,
                                           const orbelle_bmp_write_options *options, void *buffer,
                                           size_t size, size_t *written)
{
    Encoding plan{};
    if (buffer == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    if (const orbelle_bmp_error why = planEncoding(picture, options, &plan); why != ORBELLE_BMP_OK)
        return why;
    if (size < plan.fileBytes)
        return ORBELLE_BMP_BUFFER_TOO_SMALL;
    encodeInto(plan, static_cast<unsigned char *>(buffer));
    if (written != nullptr)
        *written = plan.fileBytes;
    return ORBELLE_BMP_OK;
}

orbelle_bmp_error orbelle_bmp_write_alloc(const orbelle_bmp_picture *picture,
                                          const orbelle_bmp_write_options *options, unsigned char **data,
                                          size_t *size)
{
    Encoding plan{};
    if (data == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    if (const orbelle_bmp_error why = planEncoding(picture, options, &plan); why != ORBELLE_BMP_OK)
        return why;
    auto *block = static_cast<unsigned char *>(std::malloc(plan.fileBytes));
    if (block == nullptr)
        return ORBELLE_BMP_NO_MEMORY;
    encodeInto(plan, block);
    *data = block;
    if (size != nullptr)
        *size = plan.fileBytes;
    return ORBELLE_BMP_OK;
}

orbelle_bmp_error orbelle_bmp_write_io(const orbelle_bmp_picture *picture,
                                       const orbelle_bmp_write_options *options, orbelle_bmp_write_fn fn,
                                       void *user)
{
    Encoding plan{};
    if (fn == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    if (const orbelle_bmp_error why = planEncoding(picture, options, &plan); why != ORBELLE_BMP_OK)
        return why;
    writing::CallbackSink sink{fn, user};
    return encodeTo(plan, {writing::putToCallback, &sink});
}

orbelle_bmp_error orbelle_bmp_write_file(const orbelle_bmp_picture *picture,
                                         const orbelle_bmp_write_options *options, FILE *stream)
{
    Encoding plan{};
    if (stream == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    if (const orbelle_bmp_error why = planEncoding(picture, options, &plan); why != ORBELLE_BMP_OK)
        return why;
    return writing::encodeToStream(plan, stream);
}

orbelle_bmp_error orbelle_bmp_write_path(const orbelle_bmp_picture *picture,
                                         const orbelle_bmp_write_options *options, const char *path)
{
    Encoding plan{};
    if (path == nullptr)
        return ORBELLE_BMP_BAD_ARGUMENT;
    if (const orbelle_bmp_error why = planEncoding(picture, options, &plan); why != ORBELLE_BMP_OK)
        return why;
    NewFile file{};
    switch (makeFileBeside(path, &file)) {
    case Making::cannotMake:
    case Making::notAFile: return ORBELLE_BMP_CANNOT_OPEN;
    case Making::noMemory: return ORBELLE_BMP_NO_MEMORY;
    case Making::made: break;
    }
    if (const orbelle_bmp_error why = writing::encodeToStream(plan, file.stream); why != ORBELLE_BMP_OK) {
        discard(&file);
        return why;
    }
    return replaceWith(&file, path) ? ORBELLE_BMP_OK : ORBELLE_BMP_CANNOT_WRITE;
}
