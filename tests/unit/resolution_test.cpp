// The stored resolution: Windows headers of every size, OS/2 2.x ones that hold the fields or end
// before them, OS/2 1.x ones that have none, and a header the file ends inside.
#include "settings_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace settings;

namespace {

struct ResolutionCase
{
    const char *name;
    std::size_t keep; // bytes of the file kept, 0: all
    std::uint32_t infoSize;
    std::int32_t x, y; // stored
    std::int32_t wantX, wantY;
    orbelle_bmp_error open;
};

const ResolutionCase kCases[] = {
    {"Windows40", 0, 40, 2835, 3780, 2835, 3780, ORBELLE_BMP_OK},
    {"Windows124", 0, 124, 11811, 11811, 11811, 11811, ORBELLE_BMP_OK},
    {"Windows108Negative", 0, 108, -1, INT32_MIN, -1, INT32_MIN, ORBELLE_BMP_OK},
    {"Windows56Zero", 0, 56, 0, 0, 0, 0, ORBELLE_BMP_OK},
    {"Os2v2Whole", 0, 64, 72, 96, 72, 96, ORBELLE_BMP_OK},
    {"Os2v2HoldingX", 0, 28, 500, 600, 500, 0, ORBELLE_BMP_OK},
    {"Os2v2Shortest", 0, 16, 500, 600, 0, 0, ORBELLE_BMP_OK},
    {"Os2v1", 0, 12, 500, 600, 0, 0, ORBELLE_BMP_OK},
    // The file ends inside the header, after the horizontal field and before the vertical.
    {"CutBetweenThem", 14 + 28, 40, 1234, 5678, 1234, 0, ORBELLE_BMP_TRUNCATED},
};

class ResolutionTest : public testing::TestWithParam<ResolutionCase>
{};

TEST_P(ResolutionTest, IsAsStored)
{
    const ResolutionCase &c = GetParam();
    File f;
    f.infoSize = c.infoSize;
    f.width = 3;
    f.height = 2;
    f.xPels = c.x;
    f.yPels = c.y;
    f.pixels.assign(std::size_t{2} * 12, 9);
    Bytes file = bmpFile(f);
    if (c.keep != 0)
        file.resize(c.keep);
    for (int source : {READ_FROM_MEMORY, READ_FROM_STREAM_IO}) {
        SCOPED_TRACE(sourceName(source));
        orbelle_bmp_reader *r = orbelle_bmp_create();
        std::int32_t x = -7, y = -7;
        EXPECT_EQ(orbelle_bmp_get_resolution(r, &x, &y), ORBELLE_BMP_NOT_OPEN);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        struct State
        {
            const Bytes *bytes;
            std::size_t at;
        } state{&file, 0};
        const orbelle_bmp_io io{[](void *user, void *buffer, std::size_t size) {
                                    auto *s = static_cast<State *>(user);
                                    const std::size_t n = std::min(size, s->bytes->size() - s->at);
                                    std::memcpy(buffer, s->bytes->data() + s->at, n);
                                    s->at += n;
                                    return n;
                                },
                                nullptr, &state};
        const orbelle_bmp_error open = source == READ_FROM_MEMORY
                                           ? orbelle_bmp_open_memory(r, file.data(), file.size())
                                           : orbelle_bmp_open_io(r, &io);
        EXPECT_EQ(open, c.open);
        EXPECT_EQ(orbelle_bmp_get_resolution(r, &x, &y), ORBELLE_BMP_OK);
        EXPECT_EQ(x, c.wantX);
        EXPECT_EQ(y, c.wantY);
        orbelle_bmp_destroy(r);
    }
}

INSTANTIATE_TEST_SUITE_P(Headers, ResolutionTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ResolutionCase> &i) {
                             return std::string(i.param.name);
                         });

} // namespace
