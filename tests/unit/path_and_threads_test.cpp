// Reads through a path's own descriptor and reads on several threads, each held to the same read
// from memory on the caller's thread alone, which the other tests hold to the pictures; and what
// a path refuses.
#include "raw_bmp.h"

#include <orbelle/bmp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct TempPath
{
    std::string path;
    TempPath()
    {
        char pattern[] = "/tmp/orbelle-paths-XXXXXX";
        close(mkstemp(pattern));
        path = pattern;
    }
    ~TempPath() { std::remove(path.c_str()); }
    void write(const Bytes &bytes) const
    {
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        ASSERT_EQ(std::fclose(f), 0);
    }
};

struct Kind
{
    const char *name;
    int bits, width, height; // height negative: top row first
    bool alphaAtEnd = false; // 32 bits: every fourth byte 0 but in the last stored rows
};

Bytes fileOf(const Kind &k, std::size_t cut)
{
    RawBmp b;
    b.width = k.width;
    b.height = k.height;
    b.bits = k.bits;
    if (k.bits <= 8) {
        b.clrUsed = 1u << k.bits;
        b.extra = colourTable(1u << k.bits, 4);
    }
    b.pixels = patternRows(k.width, k.height, k.bits);
    if (k.alphaAtEnd)
        for (std::size_t i = 3; i + std::size_t{160} * std::size_t(k.width) < b.pixels.size(); i += 4)
            b.pixels[i] = 0;
    Bytes f = rawBmp(b);
    f.resize(f.size() - cut);
    return f;
}

struct Read
{
    orbelle_bmp_error why;
    Bytes pixels;
    int alpha, rows; // orbelle_bmp_alpha_found, orbelle_bmp_rows_read
};

// The reader's settings besides the threads.
struct Settings
{
    int alphaRule;
    bool keepTruncated;
};

// One open and one read, the output's size the picture's divided by shrink.
Read readOnce(const Bytes &file, const std::string *path, int threads, const Settings &settings, int format,
              int order, int shrink)
{
    orbelle_bmp_reader *r = orbelle_bmp_create();
    Read got{orbelle_bmp_set_threads(r, threads), {}, -1, -1};
    EXPECT_EQ(orbelle_bmp_set_alpha_rule(r, settings.alphaRule), ORBELLE_BMP_OK);
    EXPECT_EQ(orbelle_bmp_set_keep_truncated(r, settings.keepTruncated ? 1 : 0), ORBELLE_BMP_OK);
    if (got.why == ORBELLE_BMP_OK)
        got.why = path != nullptr ? orbelle_bmp_open_path(r, path->c_str())
                                  : orbelle_bmp_open_memory(r, file.data(), file.size());
    orbelle_bmp_info info{};
    orbelle_bmp_get_info(r, &info);
    const orbelle_bmp_layout l{std::max(1, info.width / shrink), std::max(1, info.height / shrink), format,
                               order, ORBELLE_BMP_STRIDE_ALIGN4};
    std::size_t size = 0;
    if (got.why == ORBELLE_BMP_OK)
        got.why = orbelle_bmp_buffer_size(r, &l, &size);
    got.pixels.assign(size, 0xAA);
    if (got.why == ORBELLE_BMP_OK)
        got.why = orbelle_bmp_read(r, &l, got.pixels.data(), size);
    orbelle_bmp_alpha_found(r, &got.alpha);
    orbelle_bmp_rows_read(r, &got.rows);
    orbelle_bmp_destroy(r);
    // A failed read may have written any part of the buffer; kept truncated, it is made whole.
    if (got.why != ORBELLE_BMP_OK && !(got.why == ORBELLE_BMP_TRUNCATED && settings.keepTruncated))
        got.pixels.clear();
    return got;
}

// Small ones the open reads whole; large ones past its buffer, several megabytes of output,
// enough for bands on several threads.
const Kind kKinds[] = {
    {"Bits1", 1, 1999, 1201},         {"Bits4", 4, 1999, -1201},
    {"Bits8", 8, 2001, 1001},         {"Bits16", 16, 1999, -901},
    {"Bits24", 24, 1999, 701},        {"Bits24TopDown", 24, 1999, -701},
    {"Bits32", 32, 1001, 1001},       {"Bits32AlphaAtEnd", 32, 1001, -1001, true},
    {"Small24", 24, 32, 32},          {"Small8TopDown", 8, 7, -5},
    {"OneLongRow24", 24, 1500001, 1},
};

struct Case
{
    Kind kind;
    std::size_t cut; // bytes the file lacks at its end
};

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const Kind &k : kKinds)
        for (std::size_t cut : {0, 1, 3000})
            if (cut == 0 || std::abs(k.height) > 100)
                all.push_back({k, cut});
    return all;
}

class PathAndThreads : public ::testing::TestWithParam<Case>
{};

TEST_P(PathAndThreads, ReadAsFromMemoryOnOneThread)
{
    const Bytes file = fileOf(GetParam().kind, GetParam().cut);
    TempPath temp;
    temp.write(file);
    struct Layout
    {
        int format, order, shrink;
    };
    const Layout layouts[] = {{ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, 1},
                              {ORBELLE_BMP_BGRA, ORBELLE_BMP_BOTTOM_UP, 1},
                              {ORBELLE_BMP_RGB, ORBELLE_BMP_BOTTOM_UP, 1},
                              {ORBELLE_BMP_RGBA, ORBELLE_BMP_TOP_DOWN, 3}};
    // The defaults; rules whose rows depend on others', which take one thread whatever is asked.
    const Settings settings[] = {{ORBELLE_BMP_ALPHA_NEVER, false},
                                 {ORBELLE_BMP_ALPHA_ALWAYS, false},
                                 {ORBELLE_BMP_ALPHA_IF_ANY, false},
                                 {ORBELLE_BMP_ALPHA_NEVER, true}};
    for (const Settings &set : settings)
        for (const Layout &l : layouts) {
            // The other rules on one layout with alpha, that the tier stays quick.
            if (&set != &settings[0] && &l != &layouts[1])
                continue;
            const Read reference = readOnce(file, nullptr, 1, set, l.format, l.order, l.shrink);
            if (GetParam().cut == 0) {
                ASSERT_EQ(reference.why, ORBELLE_BMP_OK);
            }
            for (const bool path : {false, true})
                for (const int threads : {1, 3, ORBELLE_BMP_MAX_THREADS}) {
                    if (!path && threads == 1)
                        continue;
                    const Read got = readOnce(file, path ? &temp.path : nullptr, threads, set, l.format,
                                              l.order, l.shrink);
                    const std::string where =
                        std::string(path ? "path" : "memory") + ", threads " + std::to_string(threads) +
                        ", rule " + std::to_string(set.alphaRule) + ", keep " +
                        std::to_string(set.keepTruncated) + ", format " + std::to_string(l.format) +
                        ", shrink " + std::to_string(l.shrink);
                    EXPECT_EQ(got.why, reference.why) << where;
                    EXPECT_EQ(got.alpha, reference.alpha) << where;
                    EXPECT_EQ(got.rows, reference.rows) << where;
                    EXPECT_TRUE(got.pixels == reference.pixels) << where;
                }
        }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PathAndThreads, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.kind.name) + "Cut" +
                                    std::to_string(info.param.cut);
                         });

// The path's stream, asked for, is the file from its start, and the reads after keep their own
// positions whatever the caller did with it.
TEST(PathStream, FromTheFileStartAndLeavesReadsAlone)
{
    const Bytes file = fileOf({"", 24, 33, 21}, 0);
    TempPath temp;
    temp.write(file);
    const Read reference = readOnce(file, nullptr, 1, {ORBELLE_BMP_ALPHA_NEVER, false}, ORBELLE_BMP_RGB,
                                    ORBELLE_BMP_TOP_DOWN, 1);
    orbelle_bmp_reader *r = orbelle_bmp_create();
    ASSERT_EQ(orbelle_bmp_open_path(r, temp.path.c_str()), ORBELLE_BMP_OK);
    FILE *stream = orbelle_bmp_stream(r);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(orbelle_bmp_stream(r), stream);
    EXPECT_EQ(std::fgetc(stream), 'B');
    EXPECT_EQ(std::fgetc(stream), 'M');
    EXPECT_EQ(orbelle_bmp_open_file(r, stream), ORBELLE_BMP_BAD_ARGUMENT);
    const orbelle_bmp_layout l{33, 21, ORBELLE_BMP_RGB, ORBELLE_BMP_TOP_DOWN, ORBELLE_BMP_STRIDE_ALIGN4};
    Bytes pixels(reference.pixels.size());
    EXPECT_EQ(orbelle_bmp_read(r, &l, pixels.data(), pixels.size()), ORBELLE_BMP_OK);
    EXPECT_EQ(pixels, reference.pixels);
    orbelle_bmp_destroy(r);
}

struct Refused
{
    const char *name;
    void (*make)(const std::string &path);
    orbelle_bmp_error why;
    bool reached; // get_info then says the open reached a source
};

// The temporary path's file is removed first; each makes what stands at the name.
const Refused kRefused[] = {
    {"Fifo", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, ORBELLE_BMP_CANNOT_READ,
     false},
    {"Directory", [](const std::string &p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, ORBELLE_BMP_CANNOT_READ,
     false},
    {"Device", [](const std::string &p) { ASSERT_EQ(symlink("/dev/null", p.c_str()), 0); },
     ORBELLE_BMP_CANNOT_READ, false},
    // Says it is empty, yet gives bytes.
    {"ProcFile", [](const std::string &p) { ASSERT_EQ(symlink("/proc/self/status", p.c_str()), 0); },
     ORBELLE_BMP_CANNOT_READ, true},
    {"EmptyFile",
     [](const std::string &p) {
         FILE *f = std::fopen(p.c_str(), "wb");
         ASSERT_NE(f, nullptr);
         std::fclose(f);
     },
     ORBELLE_BMP_TRUNCATED, true},
    {"Nothing", [](const std::string &) {}, ORBELLE_BMP_CANNOT_OPEN, false},
};

class PathRefused : public ::testing::TestWithParam<Refused>
{};

TEST_P(PathRefused, AtOnce)
{
    TempPath temp;
    std::remove(temp.path.c_str());
    GetParam().make(temp.path);
    orbelle_bmp_reader *r = orbelle_bmp_create();
    EXPECT_EQ(orbelle_bmp_open_path(r, temp.path.c_str()), GetParam().why);
    orbelle_bmp_info info;
    EXPECT_EQ(orbelle_bmp_get_info(r, &info), GetParam().reached ? ORBELLE_BMP_OK : ORBELLE_BMP_NOT_OPEN);
    orbelle_bmp_destroy(r);
    rmdir(temp.path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Names, PathRefused, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Refused> &info) {
                             return std::string(info.param.name);
                         });

struct Busy
{
    orbelle_bmp_reader *reader;
    orbelle_bmp_error inside;
    const Bytes *file;
    std::size_t at;
};

TEST(SetThreads, Arguments)
{
    orbelle_bmp_reader *r = orbelle_bmp_create();
    EXPECT_EQ(orbelle_bmp_set_threads(nullptr, 2), ORBELLE_BMP_BAD_ARGUMENT);
    for (const int bad : {0, -1, ORBELLE_BMP_MAX_THREADS + 1})
        EXPECT_EQ(orbelle_bmp_set_threads(r, bad), ORBELLE_BMP_BAD_ARGUMENT) << bad;
    for (const int good : {1, 2, ORBELLE_BMP_MAX_THREADS})
        EXPECT_EQ(orbelle_bmp_set_threads(r, good), ORBELLE_BMP_OK) << good;
    // From a callback of the reader's own: busy.
    const Bytes file = fileOf({"", 24, 5, 4}, 0);
    Busy busy{r, ORBELLE_BMP_OK, &file, 0};
    const orbelle_bmp_io io{[](void *user, void *buffer, std::size_t size) {
                                auto *b = static_cast<Busy *>(user);
                                b->inside = orbelle_bmp_set_threads(b->reader, 3);
                                const std::size_t n = std::min(size, b->file->size() - b->at);
                                std::copy_n(b->file->data() + b->at, n, static_cast<std::uint8_t *>(buffer));
                                b->at += n;
                                return n;
                            },
                            nullptr, &busy};
    EXPECT_EQ(orbelle_bmp_open_io(r, &io), ORBELLE_BMP_OK);
    EXPECT_EQ(busy.inside, ORBELLE_BMP_BUSY);
    orbelle_bmp_destroy(r);
}

} // namespace
