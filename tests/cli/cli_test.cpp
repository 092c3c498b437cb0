// orbelle-bmp run as a user runs it, a child process in a folder of its own: the pictures it writes
// against the exact area average, --fit's sizes, what info says, and its failures: the message with
// the file's name, the exit status, and no output left behind.
#include "bmp_writer.h"
#include "exact_average.h"

#include <orbelle/bmp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ToolRun
{
    int status = -1;
    std::string out, err;
};

std::string fileText(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CliTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/orbelle-cli.XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path at(const std::string &name) const { return dir_ / name; }

    // The tool with args, in the test's folder; its status and what it printed.
    // The tool run in the test's folder; input, where given, comes through a pipe on its standard input.
    ToolRun run(const std::vector<std::string> &args, const std::vector<std::uint8_t> *input = nullptr) const
    {
        ToolRun r;
        int pipeEnds[2] = {-1, -1};
        if (input != nullptr && pipe(pipeEnds) != 0)
            return r;
        const pid_t pid = fork();
        if (pid == 0) {
            if (input != nullptr && (dup2(pipeEnds[0], STDIN_FILENO) < 0 || close(pipeEnds[1]) != 0))
                _exit(127);
            if (chdir(dir_.c_str()) != 0 || !std::freopen("out.txt", "w", stdout) ||
                !std::freopen("err.txt", "w", stderr))
                _exit(127);
            std::vector<char *> argv{const_cast<char *>(ORBELLE_BMP_TOOL)};
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (input != nullptr) {
            close(pipeEnds[0]);
            for (std::size_t at = 0; at < input->size();) {
                const ssize_t put = write(pipeEnds[1], input->data() + at, input->size() - at);
                if (put <= 0)
                    break;
                at += static_cast<std::size_t>(put);
            }
            close(pipeEnds[1]);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = fileText(at("out.txt"));
        r.err = fileText(at("err.txt"));
        fs::remove(at("out.txt"));
        fs::remove(at("err.txt"));
        return r;
    }

    // The names in the test's folder, sorted.
    std::vector<std::string> names() const
    {
        std::vector<std::string> list;
        for (const auto &entry : fs::directory_iterator(dir_))
            list.push_back(entry.path().filename().string());
        std::sort(list.begin(), list.end());
        return list;
    }

    fs::path dir_;
};

// A picture with detail in every channel, so that each average is of different values.
Picture busyPicture(int w, int h)
{
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.at(x, y) = {static_cast<std::uint8_t>(x * 37 + y * 11),
                          static_cast<std::uint8_t>(x * y + 3 * y), static_cast<std::uint8_t>((x ^ y) * 29)};
    return p;
}

// A 32-bit picture with an alpha mask (a 108-byte header), from RGBA rows top row first.
std::vector<std::uint8_t> encodeRgbaBmp(int w, int h, const std::vector<std::uint8_t> &rgba)
{
    std::vector<std::uint8_t> out;
    const auto put = [&out](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const std::uint32_t pixels = 4u * w * h, off = 14 + 108;
    out.push_back('B');
    out.push_back('M');
    put(off + pixels, 4);
    put(0, 4);
    put(off, 4);
    put(108, 4);
    put(static_cast<std::uint32_t>(w), 4);
    put(static_cast<std::uint32_t>(h), 4);
    put(1, 2);
    put(32, 2);
    put(3, 4); // bit fields
    put(pixels, 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    for (const std::uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
        put(mask, 4);
    out.resize(off, 0);
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t *p = &rgba[4 * (std::size_t(y) * w + x)];
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    return out;
}

// An icon of two entries: a 32-bit BMP of w0 x h0 from RGBA rows top row first (its fourth byte
// the alpha, its AND mask all zeros), and the PNG file png of w1 x h1.
std::vector<std::uint8_t> encodeIcon(int w0, int h0, const std::vector<std::uint8_t> &rgba, int w1, int h1,
                                     const std::string &png)
{
    std::vector<std::uint8_t> bmp = encodeRgbaBmp(w0, h0, rgba);
    // The entry is the BMP without its file header, its 108-byte header cut to 40 bytes (the
    // fourth byte is an icon's alpha), its height doubled for the mask that follows the pixels.
    std::vector<std::uint8_t> entry(bmp.begin() + 14, bmp.begin() + 14 + 40);
    putLE32(entry, 0, 40);
    putLE32(entry, 8, 2 * h0);
    putLE32(entry, 16, 0);
    entry.insert(entry.end(), bmp.begin() + 14 + 108, bmp.end());
    entry.resize(entry.size() + std::size_t(h0) * ((std::size_t(w0) + 31) / 32 * 4), 0);
    std::vector<std::uint8_t> out = {0, 0, 1, 0, 2, 0};
    const auto dirEntry = [&out](int w, int h, std::size_t size, std::size_t offset) {
        out.insert(out.end(),
                   {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(h), 0, 0, 1, 0, 32, 0});
        for (const std::size_t v : {size, offset})
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    dirEntry(w0, h0, entry.size(), 6 + 32);
    dirEntry(w1, h1, png.size(), 6 + 32 + entry.size());
    out.insert(out.end(), entry.begin(), entry.end());
    out.insert(out.end(), png.begin(), png.end());
    return out;
}

struct Pam
{
    int width = 0, height = 0, depth = 0;
    std::vector<unsigned char> pixels;
};

Pam readPam(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    Pam pam;
    std::string word;
    while (in >> word && word != "ENDHDR") {
        if (word == "WIDTH")
            in >> pam.width;
        else if (word == "HEIGHT")
            in >> pam.height;
        else if (word == "DEPTH")
            in >> pam.depth;
    }
    in.get();
    pam.pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return pam;
}

std::string sizeArg(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// The sizes a 45 x 31 picture is shrunk to: each axis kept, halved, cut by one, down to 1.
const std::vector<std::pair<int, int>> kShrinks = {{45, 31}, {44, 30}, {23, 16}, {7, 31},
                                                   {45, 5},  {1, 1},   {2, 3}};

TEST_F(CliTest, ShrinksToTheExactAverage)
{
    const int sw = 45, sh = 31;
    const Picture picture = busyPicture(sw, sh);
    writeFile(at("in.bmp"), encodeBmp(picture));
    // The source in the reference's layout: RGB rows padded to 4 bytes, top row first.
    const std::size_t stride = orbelle::paddedRowBytes(sw);
    std::vector<unsigned char> block(stride * sh);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            const Rgb &c = picture.at(x, y);
            unsigned char *p = &block[y * stride + std::size_t(3) * x];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    for (const auto &[dw, dh] : kShrinks) {
        SCOPED_TRACE(sizeArg(dw, dh));
        const ToolRun r = run({"convert", "--size", sizeArg(dw, dh), "in.bmp", "out.pam"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Pam pam = readPam(at("out.pam"));
        ASSERT_EQ(pam.width, dw);
        ASSERT_EQ(pam.height, dh);
        ASSERT_EQ(pam.depth, 3);
        ASSERT_EQ(pam.pixels.size(), std::size_t(3) * dw * dh);
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                unsigned want[3];
                orbelle::exactAverage(block.data(), sw, sh, dw, dh, x, y, want);
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(pam.pixels[3 * (std::size_t(y) * dw + x) + c], want[c])
                        << "pixel " << x << ", " << y << " channel " << c;
            }
    }
}

TEST_F(CliTest, ShrinksAlphaToTheExactAverage)
{
    const int sw = 29, sh = 19;
    std::vector<std::uint8_t> rgba(std::size_t(4) * sw * sh);
    for (std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<std::uint8_t>(i * 53 + i / 7);
    // Whole transparent and opaque areas among the rest.
    for (int x = 0; x < sw; ++x) {
        rgba[4 * std::size_t(x) + 3] = 0;
        rgba[4 * (std::size_t(sw) + x) + 3] = 255;
    }
    writeFile(at("in.bmp"), encodeRgbaBmp(sw, sh, rgba));
    // At its own size, the pixels as they are, colours of transparent ones kept.
    ASSERT_EQ(run({"convert", "in.bmp", "own.pam"}).status, 0);
    EXPECT_EQ(readPam(at("own.pam")).pixels, rgba);
    for (const auto &[dw, dh] :
         std::vector<std::pair<int, int>>{{28, 19}, {14, 9}, {28, 2}, {3, 18}, {1, 1}}) {
        SCOPED_TRACE(sizeArg(dw, dh));
        const ToolRun r = run({"convert", "--size=" + sizeArg(dw, dh), "in.bmp", "out.pam"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Pam pam = readPam(at("out.pam"));
        ASSERT_EQ(pam.depth, 4); // the default: RGBA where the picture has alpha
        ASSERT_EQ(pam.pixels.size(), std::size_t(4) * dw * dh);
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                unsigned want[4];
                orbelle::exactAlphaAverage(rgba.data(), sw, sh, dw, dh, x, y, want);
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(pam.pixels[4 * (std::size_t(y) * dw + x) + c], want[c])
                        << "pixel " << x << ", " << y << " channel " << c;
            }
    }
}

TEST_F(CliTest, FitKeepsTheAspectRatioAndNeverEnlarges)
{
    struct Case
    {
        int w, h, boxW, boxH, wantW, wantH;
    };
    const Case cases[] = {
        {40, 30, 20, 20, 20, 15}, // the width binds
        {30, 40, 20, 20, 15, 20}, // the height binds
        {40, 30, 100, 10, 13, 10}, // 13.33 rounds down
        {50, 30, 20, 100, 20, 12}, // 12
        {35, 20, 10, 100, 10, 6}, // 5.71 rounds up
        {40, 30, 40, 30, 40, 30}, // fits exactly
        {40, 30, 400, 300, 40, 30}, // never enlarged
        {200, 2, 10, 10, 10, 1}, // 0.1 is still a row
        {2, 200, 10, 10, 1, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " in " + sizeArg(c.boxW, c.boxH));
        writeFile(at("in.bmp"), encodeBmp(busyPicture(c.w, c.h)));
        const ToolRun r = run({"convert", "--fit", sizeArg(c.boxW, c.boxH), "in.bmp", "out.pam"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Pam pam = readPam(at("out.pam"));
        EXPECT_EQ(pam.width, c.wantW);
        EXPECT_EQ(pam.height, c.wantH);
    }
}

TEST_F(CliTest, FormatsAndChannels)
{
    const Picture picture = busyPicture(5, 3);
    writeFile(at("in.bmp"), encodeBmp(picture));
    std::string rgb;
    for (const Rgb &c : picture.pixels)
        rgb += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
    // PPM: its header and the pixels, top row first.
    ASSERT_EQ(run({"convert", "in.bmp", "out.ppm"}).status, 0);
    EXPECT_EQ(fileText(at("out.ppm")), "P6\n5 3\n255\n" + rgb);
    // RGBA of a picture without alpha: opaque.
    ASSERT_EQ(run({"convert", "--format", "rgba", "in.bmp", "out.PAM"}).status, 0);
    const Pam pam = readPam(at("out.PAM"));
    ASSERT_EQ(pam.depth, 4);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&pam.pixels[4 * i]), 3), rgb.substr(3 * i, 3));
        EXPECT_EQ(pam.pixels[4 * i + 3], 255);
    }
    // A PNG read back through the tool: the same pixels.
    ASSERT_EQ(run({"convert", "in.bmp", "out.png"}).status, 0);
    ASSERT_EQ(run({"convert", "out.png", "again.ppm"}).status, 0);
    EXPECT_EQ(fileText(at("again.ppm")), fileText(at("out.ppm")));
}

// A PNG shrunk through the decoder: the same exact average as the BMP it was made from.
TEST_F(CliTest, ShrinksPngToTheExactAverage)
{
    const int sw = 23, sh = 17;
    std::vector<std::uint8_t> rgba(std::size_t(4) * sw * sh);
    for (std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<std::uint8_t>(i * 71 + i / 5);
    writeFile(at("in.bmp"), encodeRgbaBmp(sw, sh, rgba));
    ASSERT_EQ(run({"convert", "in.bmp", "in.png"}).status, 0);
    for (const auto &[dw, dh] : std::vector<std::pair<int, int>>{{22, 17}, {11, 8}, {1, 1}}) {
        SCOPED_TRACE(sizeArg(dw, dh));
        const ToolRun r = run({"convert", "--size", sizeArg(dw, dh), "in.png", "out.pam"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Pam pam = readPam(at("out.pam"));
        ASSERT_EQ(pam.depth, 4);
        ASSERT_EQ(pam.pixels.size(), std::size_t(4) * dw * dh);
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                unsigned want[4];
                orbelle::exactAlphaAverage(rgba.data(), sw, sh, dw, dh, x, y, want);
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(pam.pixels[4 * (std::size_t(y) * dw + x) + c], want[c])
                        << "pixel " << x << ", " << y << " channel " << c;
            }
    }
}

// BMP written by the library's writer and read back: the same pixels, RGB and RGBA, from a BMP
// or a PNG.
TEST_F(CliTest, WritesBmp)
{
    writeFile(at("rgb.bmp"), encodeBmp(busyPicture(13, 7)));
    std::vector<std::uint8_t> rgba(std::size_t(4) * 9 * 5);
    for (std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<std::uint8_t>(i * 37);
    writeFile(at("rgba.bmp"), encodeRgbaBmp(9, 5, rgba));
    for (const char *name : {"rgb", "rgba"}) {
        SCOPED_TRACE(name);
        const std::string in = std::string(name) + ".bmp";
        ASSERT_EQ(run({"convert", in, "want.pam"}).status, 0);
        ASSERT_EQ(run({"convert", in, "out.bmp"}).status, 0);
        ASSERT_EQ(run({"convert", "out.bmp", "got.pam"}).status, 0);
        EXPECT_EQ(fileText(at("got.pam")), fileText(at("want.pam")));
        ASSERT_EQ(run({"convert", "want.pam", "x.png"}).status, 1); // PAM is written, never read
        ASSERT_EQ(run({"convert", in, "x.png"}).status, 0);
        ASSERT_EQ(run({"convert", "x.png", "from-png.bmp"}).status, 0);
        ASSERT_EQ(run({"convert", "from-png.bmp", "got.pam"}).status, 0);
        EXPECT_EQ(fileText(at("got.pam")), fileText(at("want.pam")));
    }
    const ToolRun r = run({"info", "rgba.bmp", "out.bmp"});
    EXPECT_NE(r.out.find("out.bmp:\n  header: Windows BITMAPV5HEADER (124 bytes)\n"), std::string::npos)
        << r.out;
}

// "-" is standard input, a pipe here: BMP, PNG and icon files read from it as from their paths.
TEST_F(CliTest, ReadsStandardInput)
{
    std::vector<std::uint8_t> rgba(std::size_t(4) * 9 * 5);
    for (std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<std::uint8_t>(i * 29);
    writeFile(at("rgba.bmp"), encodeRgbaBmp(9, 5, rgba));
    ASSERT_EQ(run({"convert", "rgba.bmp", "x.png"}).status, 0);
    writeFile(at("icon.ico"), encodeIcon(9, 5, rgba, 9, 5, fileText(at("x.png"))));
    for (const char *name : {"rgba.bmp", "x.png", "icon.ico"}) {
        SCOPED_TRACE(name);
        const std::string text = fileText(at(name));
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        ASSERT_EQ(run({"convert", name, "want.pam"}).status, 0);
        ASSERT_EQ(run({"convert", "-", "got.pam"}, &bytes).status, 0);
        EXPECT_EQ(fileText(at("got.pam")), fileText(at("want.pam")));
        ASSERT_EQ(run({"convert", "--size", "4x3", name, "want.pam"}).status, 0);
        ASSERT_EQ(run({"convert", "--size", "4x3", "-", "got.pam"}, &bytes).status, 0);
        EXPECT_EQ(fileText(at("got.pam")), fileText(at("want.pam")));
    }
    const std::string text = fileText(at("rgba.bmp"));
    const std::vector<std::uint8_t> bmp(text.begin(), text.end()), none;
    const ToolRun info = run({"info", "-"}, &bmp);
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out.rfind("-:\n  header: Windows BITMAPV4HEADER (108 bytes)\n", 0), 0u) << info.out;
    const ToolRun empty = run({"convert", "-", "y.png"}, &none);
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("orbelle-bmp: -: Picture file is truncated"), std::string::npos) << empty.err;
    EXPECT_EQ(run({"convert", "-o", "out", "-"}, &bmp).status, 2) << "no name to write into a folder";
}

TEST_F(CliTest, IconsAndTheirEntries)
{
    std::vector<std::uint8_t> small(std::size_t(4) * 4 * 3), large(std::size_t(4) * 6 * 5);
    for (std::size_t i = 0; i < small.size(); ++i)
        small[i] = static_cast<std::uint8_t>(i * 29 + 1);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<std::uint8_t>(i * 43 + 7);
    writeFile(at("large.bmp"), encodeRgbaBmp(6, 5, large));
    ASSERT_EQ(run({"convert", "large.bmp", "large.png"}).status, 0);
    writeFile(at("two.ico"), encodeIcon(4, 3, small, 6, 5, fileText(at("large.png"))));

    const ToolRun info = run({"info", "two.ico"});
    EXPECT_EQ(info.status, 0) << info.err;
    for (const char *line : {"two.ico:", "  icon: 2 entries", "  entry 0: 4 x 3, 32 bits, BMP, ",
                             "  entry 1: 6 x 5, 32 bits, PNG, "})
        EXPECT_NE(("\n" + info.out).find(std::string("\n") + line), std::string::npos) << line << " not in\n"
                                                                                       << info.out;
    EXPECT_NE(info.out.find(" (shown)\n"), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find(" (shown)\n"), info.out.rfind(" (shown)\n")) << info.out;

    // The largest by default, the PNG one, read with libpng; the other by its number.
    ASSERT_EQ(run({"convert", "two.ico", "default.pam"}).status, 0);
    EXPECT_EQ(readPam(at("default.pam")).pixels, large);
    ASSERT_EQ(run({"convert", "--entry", "1", "two.ico", "one.pam"}).status, 0);
    EXPECT_EQ(readPam(at("one.pam")).pixels, large);
    ASSERT_EQ(run({"convert", "--entry=0", "two.ico", "zero.pam"}).status, 0);
    const Pam zero = readPam(at("zero.pam"));
    EXPECT_EQ(zero.width, 4);
    EXPECT_EQ(zero.pixels, small);
    // A PNG entry shrunk through the decoder too.
    ASSERT_EQ(run({"convert", "--size", "3x2", "two.ico", "shrunk.pam"}).status, 0);
    const Pam shrunk = readPam(at("shrunk.pam"));
    ASSERT_EQ(shrunk.pixels.size(), 4u * 3 * 2);
    unsigned want[4];
    orbelle::exactAlphaAverage(large.data(), 6, 5, 3, 2, 2, 1, want);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(shrunk.pixels[4 * (3 + 2) + c], want[c]) << c;

    for (const auto &[args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"convert", "--entry", "2", "two.ico", "x.png"},
              "orbelle-bmp: two.ico: No entry 2: the file has 2\n"},
             {{"convert", "--entry", "0", "large.bmp", "x.png"},
              "orbelle-bmp: large.bmp: Not an icon or cursor: it has no entries\n"},
             {{"convert", "--entry", "0", "large.png", "x.png"},
              "orbelle-bmp: large.png: Not an icon or cursor: it has no entries\n"}}) {
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 1) << message;
        EXPECT_EQ(r.err, message);
        EXPECT_FALSE(fs::exists(at("x.png")));
    }
}

// Plain 32-bit pixels, whose fourth byte is alpha by default only where a pixel sets it.
TEST_F(CliTest, TheAlphaRule)
{
    const int w = 6, h = 4;
    const std::vector<std::uint8_t> unset = encodeBmp(busyPicture(w, h), BmpLayout().bits(32));
    std::vector<std::uint8_t> set = unset;
    const std::uint32_t offBits = set[10] | set[11] << 8 | set[12] << 16 | std::uint32_t(set[13]) << 24;
    // Rows bottom-up, 4 bytes a pixel: one pixel's fourth byte set, in the second row from the top.
    const std::size_t marked = offBits + 4 * (std::size_t(h - 2) * w + 3) + 3;
    set[marked] = 77;
    writeFile(at("unset.bmp"), unset);
    writeFile(at("set.bmp"), set);
    struct Case
    {
        const char *file;
        const char *rule; // nullptr: the default
        int depth;
        int alphaOfMarked; // of pixel (3, 1); -1 where there is no alpha
    };
    const Case cases[] = {
        {"unset.bmp", nullptr, 3, -1}, {"unset.bmp", "any", 3, -1}, {"unset.bmp", "never", 3, -1},
        {"unset.bmp", "always", 4, 0}, {"set.bmp", nullptr, 4, 77}, {"set.bmp", "any", 4, 77},
        {"set.bmp", "always", 4, 77},  {"set.bmp", "never", 3, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + (c.rule != nullptr ? c.rule : "default"));
        std::vector<std::string> args = {"convert", c.file, "out.pam"};
        if (c.rule != nullptr)
            args.insert(args.begin() + 1, {"--alpha", c.rule});
        const ToolRun r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Pam pam = readPam(at("out.pam"));
        ASSERT_EQ(pam.depth, c.depth);
        const Picture colours = busyPicture(w, h);
        for (int i = 0; i < w * h; ++i) {
            const unsigned char *p = &pam.pixels[std::size_t(i) * c.depth];
            EXPECT_EQ(Rgb({p[0], p[1], p[2]}), colours.pixels[i]) << i;
            if (c.depth == 4) {
                EXPECT_EQ(p[3], i == w + 3 ? c.alphaOfMarked : 0) << i;
            }
        }
    }
    EXPECT_NE(run({"info", "unset.bmp"}).out.find("\n  alpha: no (the fourth bytes are all 0)\n"),
              std::string::npos);
    EXPECT_NE(run({"info", "set.bmp"}).out.find("\n  alpha: yes (the fourth bytes, which some pixels set)\n"),
              std::string::npos);
}

TEST_F(CliTest, InfoSaysWhatTheHeadersSay)
{
    struct Case
    {
        BmpLayout layout;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {BmpLayout(),
         {"  header: Windows BITMAPINFOHEADER (40 bytes)", "  size: 7 x 5", "  bits per pixel: 24",
          "  compression: none", "  colour table: none", "  alpha: no", "  rows: bottom row first"}},
        {BmpLayout().infoHeader(12), {"  resolution: none stored"}},
        {BmpLayout().topDown(), {"  rows: top row first"}},
        {BmpLayout().infoHeader(12), {"  header: OS/2 1.x BITMAPCOREHEADER (12 bytes)"}},
        {BmpLayout().infoHeader(124), {"  header: Windows BITMAPV5HEADER (124 bytes)"}},
        {BmpLayout().bits(16).masks(0xF800, 0x07E0, 0x001F),
         {"  bits per pixel: 16", "  compression: bit fields"}},
    };
    for (const Case &c : cases) {
        writeFile(at("in.bmp"), encodeBmp(busyPicture(7, 5), c.layout));
        const ToolRun r = run({"info", "in.bmp"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "in.bmp:");
        for (const std::string &line : c.lines)
            EXPECT_NE(r.out.find("\n" + line + "\n"), std::string::npos) << line << " not in\n" << r.out;
        EXPECT_EQ(r.err, "");
    }
    writeFile(at("table.bmp"), encodeRle8Bmp(busyPicture(7, 5)));
    const ToolRun r = run({"info", "table.bmp"});
    EXPECT_NE(r.out.find("\n  compression: RLE8\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n  colour table: "), std::string::npos) << r.out;
}

TEST_F(CliTest, InfoGoesOnPastRefusedFiles)
{
    writeFile(at("a.bmp"), encodeBmp(busyPicture(3, 2)));
    writeFile(at("text.bmp"), {'h', 'e', 'l', 'l', 'o'});
    const ToolRun r = run({"info", "a.bmp", "text.bmp", "missing.bmp", "a.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "orbelle-bmp: text.bmp: Not a BMP file\norbelle-bmp: missing.bmp: Could not open input file\n");
    // Two blocks, a blank line between them.
    const std::string block = r.out.substr(0, r.out.find("\n\n") + 1);
    EXPECT_EQ(r.out, block + "\n" + block);
}

// The failures of one conversion: the status, the message naming the file, and the folder as it
// was before (an OUT already there untouched, no temporary left).
TEST_F(CliTest, FailuresLeaveNothingBehind)
{
    writeFile(at("good.bmp"), encodeBmp(busyPicture(9, 4)));
    std::vector<std::uint8_t> cut = encodeBmp(busyPicture(9, 4));
    cut.resize(cut.size() - 20);
    writeFile(at("cut.bmp"), cut);
    writeFile(at("text.bmp"), {'h', 'e', 'l', 'l', 'o'});
    fs::create_directory(at("folder.png"));
    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"convert", "missing.bmp", "old.png"}, "orbelle-bmp: missing.bmp: Could not open input file\n"},
        {{"convert", "text.bmp", "old.png"}, "orbelle-bmp: text.bmp: Not a BMP file\n"},
        {{"convert", "cut.bmp", "old.png"}, "orbelle-bmp: cut.bmp: Picture file is truncated\n"},
        {{"convert", "--size", "10x4", "good.bmp", "old.png"},
         "orbelle-bmp: good.bmp: The size asked for is not within the picture's own\n"},
        {{"convert", "good.bmp", "no/such/folder/x.png"},
         "orbelle-bmp: no/such/folder/x.png: No such file or directory\n"},
        {{"convert", "good.bmp", "good.bmp/x.png"}, "orbelle-bmp: good.bmp/x.png: Not a directory\n"},
        {{"convert", "good.bmp", "folder.png"}, "orbelle-bmp: folder.png: Is a directory\n"},
    };
    writeFile(at("old.png"), {'o', 'l', 'd'});
    const std::vector<std::string> before = names();
    for (const Case &c : cases) {
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(names(), before) << c.message;
        EXPECT_TRUE(fs::is_empty(at("folder.png")));
    }
    EXPECT_EQ(fileText(at("old.png")), "old");
}

TEST_F(CliTest, UsageErrorsAreStatusTwo)
{
    writeFile(at("good.bmp"), encodeBmp(busyPicture(4, 4)));
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"show", "good.bmp"},
        {"info"},
        {"convert", "good.bmp"},
        {"convert", "good.bmp", "a.png", "b.png"},
        {"convert", "good.bmp", "out.gif"},
        {"convert", "good.bmp", "out"},
        {"convert", "--size", "4", "good.bmp", "out.png"},
        {"convert", "--size", "0x4", "good.bmp", "out.png"},
        {"convert", "--fit", "4x-1", "good.bmp", "out.png"},
        {"convert", "--size", "2x2", "--fit", "2x2", "good.bmp", "out.png"},
        {"convert", "--format", "bgr", "good.bmp", "out.png"},
        {"convert", "--format", "rgba", "good.bmp", "out.ppm"},
        {"convert", "--to", "png", "good.bmp", "out.png"},
        {"convert", "-o", "dir", "--to", "gif", "good.bmp"},
        {"convert", "-o", "dir"},
        {"convert", "-j", "0", "-o", "dir", "good.bmp"},
        {"convert", "--quality", "9", "good.bmp", "out.png"},
        {"convert", "--entry", "-1", "good.bmp", "out.png"},
        {"convert", "--alpha", "some", "good.bmp", "out.png"},
        {"convert", "--entry", "", "good.bmp", "out.png"},
        {"convert", "good.bmp", "out.png", "--size"},
    };
    for (const auto &args : cases) {
        std::string line;
        for (const std::string &a : args)
            line += a + " ";
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 2) << line;
        EXPECT_NE(r.err.find("Try 'orbelle-bmp --help'."), std::string::npos) << line << ": " << r.err;
        EXPECT_EQ(names(), std::vector<std::string>{"good.bmp"}) << line;
    }
}

TEST_F(CliTest, HelpAndVersion)
{
    const ToolRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *option :
         {"--size", "--fit", "--format", "--alpha", "--entry", "--output-dir", "--to", "--jobs", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const ToolRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("orbelle-bmp ") + orbelle_bmp_version() + "\n");
}

TEST_F(CliTest, ManyFilesIntoAFolder)
{
    std::vector<std::string> args = {"convert", "-j", "3", "--to", "ppm", "-o", "out"};
    for (int i = 0; i < 12; ++i) {
        const std::string name = "p" + std::to_string(i) + ".bmp";
        writeFile(at(name), encodeBmp(busyPicture(i + 1, 2)));
        args.push_back(name);
    }
    writeFile(at("text.bmp"), {'h', 'i'});
    fs::create_directory(at("sub"));
    writeFile(at("sub/p3.bmp"), encodeBmp(busyPicture(1, 1)));
    for (const char *extra : {"text.bmp", "missing.bmp", "sub/p3.bmp"})
        args.emplace_back(extra);
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 1);
    // Not a terminal: the errors alone, each with its file's name, whatever the order.
    std::vector<std::string> lines;
    std::istringstream err(r.err);
    for (std::string line; std::getline(err, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::string>{"orbelle-bmp: missing.bmp: Could not open input file",
                                        "orbelle-bmp: sub/p3.bmp: out/p3.ppm is written from p3.bmp already",
                                        "orbelle-bmp: text.bmp: Not a BMP file"}));
    for (int i = 0; i < 12; ++i) {
        const std::string ppm = fileText(at("out/p" + std::to_string(i) + ".ppm"));
        EXPECT_EQ(ppm.substr(0, ppm.find('\n', 3) + 1), "P6\n" + std::to_string(i + 1) + " 2\n");
    }
    std::size_t written = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(at("out")))
        ++written;
    EXPECT_EQ(written, 12u);
}

} // namespace
