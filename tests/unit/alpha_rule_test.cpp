// The alpha rule of plain 32-bit pixels, and the errors of the settings' functions: every rule on
// pictures whose fourth bytes are all 0, nonzero from the first pixel, or nonzero only from late
// on (after many pieces, in a long row's second part, top row first), through every source and
// read, at the picture's size and smaller, held to the exact reference of what the rule says.
#include "settings_reference.h"

#include <gtest/gtest.h>

#include <functional>

using namespace settings;

namespace {

// A plain 32-bit picture whose fourth byte is `fourth(x, y)` (y from the bottom), stored bottom
// row first or top row first; and its straight pixels with that byte as alpha or opaque.
struct Plain32
{
    int width, height;
    bool topDown;
    std::function<unsigned(int, int)> fourth;
    std::uint32_t compression = 0; // 3: bit fields of the same colours, no alpha mask
};

unsigned char colourOf(int x, int y, int c)
{
    return static_cast<unsigned char>(x * (7 + c) + y * (3 + 5 * c) + 40 * c);
}

Bytes plain32File(const Plain32 &p)
{
    File f;
    f.width = p.width;
    f.height = p.topDown ? -p.height : p.height;
    f.bits = 32;
    f.compression = p.compression;
    if (p.compression == 3)
        for (std::uint32_t m : {0x00FF0000u, 0x0000FF00u, 0x000000FFu})
            for (int i = 0; i < 4; ++i)
                f.extra.push_back(static_cast<std::uint8_t>(m >> (8 * i)));
    for (int r = 0; r < p.height; ++r) {
        const int y = p.topDown ? p.height - 1 - r : r;
        for (int x = 0; x < p.width; ++x)
            for (unsigned b : {unsigned(colourOf(x, y, 2)), unsigned(colourOf(x, y, 1)),
                               unsigned(colourOf(x, y, 0)), p.fourth(x, y)})
                f.pixels.push_back(static_cast<std::uint8_t>(b));
    }
    return bmpFile(f);
}

Straight plain32Pixels(const Plain32 &p, bool alpha)
{
    Straight s{p.width, p.height, Bytes(4 * static_cast<std::size_t>(p.width) * p.height)};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            unsigned char *o = s.at(x, y);
            for (int c = 0; c < 3; ++c)
                o[c] = colourOf(x, y, c);
            o[3] = static_cast<unsigned char>(alpha ? p.fourth(x, y) : 255);
        }
    return s;
}

struct AlphaCase
{
    const char *name;
    Plain32 picture;
    int rule;
    bool alpha; // the rule takes the fourth byte
    int firstAlphaRow; // the lowest row (from the bottom) with a nonzero fourth byte, or -1
};

const auto kZero = [](int, int) { return 0u; };
const auto kEverywhere = [](int x, int y) { return static_cast<unsigned>((x * 31 + y * 17) % 256); };
// Rows from 400 on (of 600), with 0 and 255 among them: past the first pieces of rows.
const auto kFromRow400 = [](int x, int y) {
    return y < 400 || (y == 400 && x < 17) ? 0u : static_cast<unsigned>((x * 5 + y) % 256);
};
// In the second of three rows of 70000 pixels, 69000 on: a long row's second part.
const auto kLateInLongRow = [](int x, int y) {
    return y == 1 && x >= 69000 ? static_cast<unsigned>(x % 256) : 0u;
};
// Top row first: the first rows stored are the top ones, so the first nonzero byte is at row 99 of 300.
const auto kLowRows = [](int x, int y) {
    return y < 100 ? static_cast<unsigned>((x + y * 3) % 256 | 1) : 0u;
};

const Plain32 kAllZero{300, 600, false, kZero};
const Plain32 kSmall{37, 23, false, kEverywhere};
const Plain32 kLate{300, 600, false, kFromRow400};
const Plain32 kLongRows{70000, 3, false, kLateInLongRow};
const Plain32 kTopDown{300, 300, true, kLowRows};
const Plain32 kBitFields{37, 23, false, kEverywhere, 3};

const AlphaCase kCases[] = {
    {"AllZeroNever", kAllZero, ORBELLE_BMP_ALPHA_NEVER, false, -1},
    {"AllZeroAlways", kAllZero, ORBELLE_BMP_ALPHA_ALWAYS, true, 0},
    {"AllZeroIfAny", kAllZero, ORBELLE_BMP_ALPHA_IF_ANY, false, -1},
    {"SmallNever", kSmall, ORBELLE_BMP_ALPHA_NEVER, false, -1},
    {"SmallAlways", kSmall, ORBELLE_BMP_ALPHA_ALWAYS, true, 0},
    {"SmallIfAny", kSmall, ORBELLE_BMP_ALPHA_IF_ANY, true, 0},
    {"LateIfAny", kLate, ORBELLE_BMP_ALPHA_IF_ANY, true, 400},
    {"LateNever", kLate, ORBELLE_BMP_ALPHA_NEVER, false, -1},
    {"LongRowsIfAny", kLongRows, ORBELLE_BMP_ALPHA_IF_ANY, true, 1},
    {"TopDownIfAny", kTopDown, ORBELLE_BMP_ALPHA_IF_ANY, true, 99},
    {"BitFieldsAreNoPlainPixels", kBitFields, ORBELLE_BMP_ALPHA_ALWAYS, false, -1},
};

class AlphaRuleTest : public testing::TestWithParam<AlphaCase>
{};

// Whether row `row` of the output is the same in both.
bool sameRow(const Bytes &a, const Bytes &b, std::size_t rowBytes, std::size_t row)
{
    return std::equal(a.begin() + static_cast<std::ptrdiff_t>(row * rowBytes),
                      a.begin() + static_cast<std::ptrdiff_t>((row + 1) * rowBytes),
                      b.begin() + static_cast<std::ptrdiff_t>(row * rowBytes));
}

TEST_P(AlphaRuleTest, ReadsAsTheRuleSays)
{
    const AlphaCase &c = GetParam();
    const Bytes file = plain32File(c.picture);
    const Straight want = plain32Pixels(c.picture, c.alpha), opaque = plain32Pixels(c.picture, false);
    const int w = c.picture.width, h = c.picture.height;
    const int sizes[2][2] = {{w, h}, {(w + 2) / 3, (h + 1) / 2}};
    for (int source = READ_FROM_MEMORY; source <= READ_FROM_STREAM_IO; ++source)
        for (int call = READ_INTO_BUFFER; call <= READ_ROWS; ++call)
            for (int format = ORBELLE_BMP_RGB; format <= ORBELLE_BMP_BGRA_PREMULTIPLIED; ++format)
                for (const auto &size : sizes)
                    for (int order : {ORBELLE_BMP_BOTTOM_UP, ORBELLE_BMP_TOP_DOWN}) {
                        // Every format and order from memory into a buffer; a few of them otherwise.
                        const bool all = source == READ_FROM_MEMORY && call == READ_INTO_BUFFER;
                        if (!all && (order == ORBELLE_BMP_TOP_DOWN ||
                                     (format != ORBELLE_BMP_RGB && format != ORBELLE_BMP_RGBA &&
                                      format != ORBELLE_BMP_BGRA_PREMULTIPLIED)))
                            continue;
                        const orbelle_bmp_layout l{size[0], size[1], format, order, ORBELLE_BMP_STRIDE_TIGHT};
                        SCOPED_TRACE(describe(source, call, l));
                        const Outcome o = readOnce(file, source, call, c.rule, false, l);
                        ASSERT_EQ(o.r.open, ORBELLE_BMP_OK);
                        ASSERT_EQ(o.r.read, ORBELLE_BMP_OK);
                        EXPECT_EQ(o.r.found_error, ORBELLE_BMP_OK);
                        EXPECT_EQ(o.r.alpha_found, c.alpha ? 1 : 0);
                        EXPECT_EQ(o.r.rows_read, h);
                        const Bytes exact = expected(want, l);
                        const bool handedEarly = call == READ_ROWS && source == READ_FROM_STREAM_IO &&
                                                 c.rule == ORBELLE_BMP_ALPHA_IF_ANY &&
                                                 channelsOf(format) == 4;
                        if (!handedEarly) {
                            EXPECT_TRUE(o.pixels == exact);
                            continue;
                        }
                        // Rows handed out before the first nonzero byte came are opaque; the rest,
                        // and the last one handed out, exact.
                        const Bytes early = expected(opaque, l);
                        const std::size_t rowBytes = exact.size() / static_cast<std::size_t>(l.height);
                        for (int row = 0; row < l.height; ++row) {
                            const int y = order == ORBELLE_BMP_TOP_DOWN ? l.height - 1 - row : row;
                            // The output row's lowest source row, in the file's order.
                            const int lowest = y * h / l.height, highest = ((y + 1) * h - 1) / l.height;
                            const int firstStored = c.picture.topDown ? h - 1 - highest : lowest;
                            const int firstAlphaStored =
                                c.picture.topDown ? h - 1 - c.firstAlphaRow : c.firstAlphaRow;
                            const bool exactOnly = firstStored >= firstAlphaStored ||
                                                   (c.picture.topDown ? lowest == 0 : highest == h - 1);
                            EXPECT_TRUE(sameRow(o.pixels, exact, rowBytes, static_cast<std::size_t>(row)) ||
                                        (!exactOnly &&
                                         sameRow(o.pixels, early, rowBytes, static_cast<std::size_t>(row))))
                                << "row " << row;
                        }
                    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, AlphaRuleTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<AlphaCase> &i) {
                             return std::string(i.param.name);
                         });

// The settings' functions and their errors.
struct CallCase
{
    const char *name;
    std::function<orbelle_bmp_error(orbelle_bmp_reader *)> call;
    orbelle_bmp_error why;
};

int gOut = -1;
std::int32_t gX = -1, gY = -1;

const Bytes kSmallFile = plain32File(kSmall);

orbelle_bmp_error openSmall(orbelle_bmp_reader *r)
{
    return orbelle_bmp_open_memory(r, kSmallFile.data(), kSmallFile.size());
}

orbelle_bmp_error readSmall(orbelle_bmp_reader *r)
{
    const orbelle_bmp_layout l{kSmall.width, kSmall.height, ORBELLE_BMP_RGBA, ORBELLE_BMP_BOTTOM_UP, 0};
    Bytes pixels(4 * static_cast<std::size_t>(kSmall.width) * kSmall.height);
    return orbelle_bmp_read(r, &l, pixels.data(), pixels.size());
}

// Calls f from inside a row callback of the reader's own read, and returns what f returned.
orbelle_bmp_error fromCallback(orbelle_bmp_reader *r,
                               std::function<orbelle_bmp_error(orbelle_bmp_reader *)> f)
{
    struct Inside
    {
        orbelle_bmp_reader *reader;
        std::function<orbelle_bmp_error(orbelle_bmp_reader *)> f;
        orbelle_bmp_error why;
    } inside{r, std::move(f), ORBELLE_BMP_OK};
    openSmall(r);
    const orbelle_bmp_layout l{kSmall.width, kSmall.height, ORBELLE_BMP_RGB, ORBELLE_BMP_BOTTOM_UP, 0};
    orbelle_bmp_read_rows(
        r, &l,
        [](void *user, int, const unsigned char *) {
            auto *in = static_cast<Inside *>(user);
            in->why = in->f(in->reader);
            return 1;
        },
        &inside);
    return inside.why;
}

const CallCase kCalls[] = {
    {"RuleOfNoReader", [](orbelle_bmp_reader *) { return orbelle_bmp_set_alpha_rule(nullptr, 0); },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"RuleBelow", [](orbelle_bmp_reader *r) { return orbelle_bmp_set_alpha_rule(r, -1); },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"RuleAbove", [](orbelle_bmp_reader *r) { return orbelle_bmp_set_alpha_rule(r, 3); },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"RuleIfAny",
     [](orbelle_bmp_reader *r) { return orbelle_bmp_set_alpha_rule(r, ORBELLE_BMP_ALPHA_IF_ANY); },
     ORBELLE_BMP_OK},
    {"RuleInsideARead",
     [](orbelle_bmp_reader *r) {
         return fromCallback(r, [](orbelle_bmp_reader *s) { return orbelle_bmp_set_alpha_rule(s, 1); });
     },
     ORBELLE_BMP_BUSY},
    {"KeepOfNoReader", [](orbelle_bmp_reader *) { return orbelle_bmp_set_keep_truncated(nullptr, 1); },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"KeepInsideARead",
     [](orbelle_bmp_reader *r) {
         return fromCallback(r, [](orbelle_bmp_reader *s) { return orbelle_bmp_set_keep_truncated(s, 1); });
     },
     ORBELLE_BMP_BUSY},
    {"KeepAnyNonzero", [](orbelle_bmp_reader *r) { return orbelle_bmp_set_keep_truncated(r, 7); },
     ORBELLE_BMP_OK},
    {"FoundOfNoReader", [](orbelle_bmp_reader *) { return orbelle_bmp_alpha_found(nullptr, &gOut); },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"FoundIntoNothing", [](orbelle_bmp_reader *r) { return orbelle_bmp_alpha_found(r, nullptr); },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"FoundBeforeOpen", [](orbelle_bmp_reader *r) { return orbelle_bmp_alpha_found(r, &gOut); },
     ORBELLE_BMP_NOT_OPEN},
    {"FoundBeforeRead",
     [](orbelle_bmp_reader *r) {
         openSmall(r);
         return orbelle_bmp_alpha_found(r, &gOut);
     },
     ORBELLE_BMP_NOT_OPEN},
    {"FoundAfterRead",
     [](orbelle_bmp_reader *r) {
         openSmall(r);
         readSmall(r);
         return orbelle_bmp_alpha_found(r, &gOut);
     },
     ORBELLE_BMP_OK},
    {"FoundAfterReopen",
     [](orbelle_bmp_reader *r) {
         openSmall(r);
         readSmall(r);
         openSmall(r);
         return orbelle_bmp_alpha_found(r, &gOut);
     },
     ORBELLE_BMP_NOT_OPEN},
    {"FoundInsideARead",
     [](orbelle_bmp_reader *r) {
         return fromCallback(r, [](orbelle_bmp_reader *s) { return orbelle_bmp_alpha_found(s, &gOut); });
     },
     ORBELLE_BMP_NOT_OPEN},
    {"RowsOfNoReader", [](orbelle_bmp_reader *) { return orbelle_bmp_rows_read(nullptr, &gOut); },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"RowsIntoNothing", [](orbelle_bmp_reader *r) { return orbelle_bmp_rows_read(r, nullptr); },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"RowsBeforeRead",
     [](orbelle_bmp_reader *r) {
         openSmall(r);
         return orbelle_bmp_rows_read(r, &gOut);
     },
     ORBELLE_BMP_NOT_OPEN},
    {"RowsAfterStoppedRead",
     [](orbelle_bmp_reader *r) {
         fromCallback(r, [](orbelle_bmp_reader *) { return ORBELLE_BMP_OK; });
         return orbelle_bmp_rows_read(r, &gOut);
     },
     ORBELLE_BMP_NOT_OPEN},
    {"RowsAfterRead",
     [](orbelle_bmp_reader *r) {
         openSmall(r);
         readSmall(r);
         return orbelle_bmp_rows_read(r, &gOut);
     },
     ORBELLE_BMP_OK},
    {"ResolutionOfNoReader",
     [](orbelle_bmp_reader *) { return orbelle_bmp_get_resolution(nullptr, &gX, &gY); },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"ResolutionIntoNoX", [](orbelle_bmp_reader *r) { return orbelle_bmp_get_resolution(r, nullptr, &gY); },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"ResolutionIntoNoY", [](orbelle_bmp_reader *r) { return orbelle_bmp_get_resolution(r, &gX, nullptr); },
     ORBELLE_BMP_BAD_ARGUMENT},
    {"ResolutionBeforeOpen", [](orbelle_bmp_reader *r) { return orbelle_bmp_get_resolution(r, &gX, &gY); },
     ORBELLE_BMP_NOT_OPEN},
    {"ResolutionInsideARead",
     [](orbelle_bmp_reader *r) {
         return fromCallback(r,
                             [](orbelle_bmp_reader *s) { return orbelle_bmp_get_resolution(s, &gX, &gY); });
     },
     ORBELLE_BMP_OK},
    {"FormatPastTheLast",
     [](orbelle_bmp_reader *r) {
         openSmall(r);
         const orbelle_bmp_layout l{1, 1, ORBELLE_BMP_BGRA_PREMULTIPLIED + 1, ORBELLE_BMP_BOTTOM_UP, 0};
         std::size_t size = 0;
         return orbelle_bmp_buffer_size(r, &l, &size);
     },
     ORBELLE_BMP_BAD_ARGUMENT},
};

class SettingCallTest : public testing::TestWithParam<CallCase>
{};

TEST_P(SettingCallTest, ReturnsItsError)
{
    orbelle_bmp_reader *r = orbelle_bmp_create();
    gOut = -1;
    gX = gY = -1;
    EXPECT_EQ(GetParam().call(r), GetParam().why);
    // What a function refuses to find out it gives as 0.
    if (GetParam().why == ORBELLE_BMP_NOT_OPEN) {
        EXPECT_TRUE(gOut == 0 || gOut == -1);
        EXPECT_TRUE(gX <= 0 && gY <= 0);
    }
    orbelle_bmp_destroy(r);
}

INSTANTIATE_TEST_SUITE_P(Calls, SettingCallTest, testing::ValuesIn(kCalls),
                         [](const testing::TestParamInfo<CallCase> &i) { return std::string(i.param.name); });

} // namespace
