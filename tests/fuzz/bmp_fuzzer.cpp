// libFuzzer target: any bytes at all, read as a picture file whole or fitted, must be decoded or
// refused cleanly.
#include "bmp_loader.h"

#include <cstddef>
#include <cstdlib>
#include <initializer_list>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The header echo would only flood the fuzzer's log.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    return 0;
}

namespace {

// A fixed rule for the fitted load: two thirds of each side, so that sizes of every kind of ratio
// come up.
void twoThirds(int w, int h, int *fw, int *fh)
{
    *fw = w - w / 3;
    *fh = h - h / 3;
}

// Every byte the texture upload will read must lie inside the block.
void touchAndFree(const BmpPicture &pic)
{
    const std::size_t stride = (static_cast<std::size_t>(pic.width) * 3 + 3) / 4 * 4;
    volatile unsigned char sink = 0;
    for (std::size_t i = 0; i < stride * pic.height; ++i)
        sink = sink ^ pic.lpBitmapBits[i];
    std::free(pic.lpBitmapBits);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The whole load, then the load that fits while it reads.
    for (FitRule fit : {FitRule{}, twoThirds}) {
        FILE *f = fmemopen(const_cast<std::uint8_t *>(data), size, "rb");
        if (f == nullptr)
            return 0;
        BmpPicture pic{};
        if (ReadFittedBmp(f, fit, &pic) == nullptr)
            touchAndFree(pic);
        std::fclose(f);
    }
    return 0;
}
