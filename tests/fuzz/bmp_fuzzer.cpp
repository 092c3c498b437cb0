// libFuzzer target: any bytes at all, read as a picture file, must be decoded or refused cleanly.
#include "bmp_loader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The header echo would only flood the fuzzer's log.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    FILE *f = fmemopen(const_cast<std::uint8_t *>(data), size, "rb");
    if (f == nullptr)
        return 0;
    BmpPicture pic{};
    if (ReadBmp(f, &pic) == nullptr) {
        // Every byte the texture upload will read must lie inside the block.
        const std::size_t stride = (static_cast<std::size_t>(pic.width) * 3 + 3) / 4 * 4;
        volatile unsigned char sink = 0;
        for (std::size_t i = 0; i < stride * pic.height; ++i)
            sink = sink ^ pic.lpBitmapBits[i];
        std::free(pic.lpBitmapBits);
    }
    std::fclose(f);
    return 0;
}
