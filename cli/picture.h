// orbelle-bmp's pictures: read from a BMP, an icon or a cursor (through the decoder) or a PNG
// (through libpng), and written as PNG, BMP, PAM or PPM.
#pragma once

#include <orbelle/bmp.h>

#include <string>
#include <vector>

namespace orbelle_cli {

// Rows top row first, tightly packed: red, green, blue and, with 4 channels, alpha.
struct Picture
{
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<unsigned char> pixels;
};

enum class Channels
{
    automatic, // RGBA where the picture has alpha, else RGB
    rgb,
    rgba
};

// How a picture is read: at its own size, at an exact smaller size, or fitted within a box.
struct ReadRequest
{
    int width = 0; // 0: the picture's own size
    int height = 0;
    bool fit = false; // width x height is a box the picture is fitted within, never enlarged
    Channels channels = Channels::automatic;
    int entry = -1; // an icon's or cursor's entry, 0 first; -1: the decoder's choice, the largest
    // Whether plain 32-bit pixels' fourth byte is alpha (an orbelle_bmp_alpha_rule): by default
    // where any pixel sets it, as viewers take it.
    int alphaRule = ORBELLE_BMP_ALPHA_IF_ANY;
};

// The size a width x height picture takes inside a box of boxWidth x boxHeight: the largest that
// keeps its aspect ratio (rounded to the nearest pixel, at least 1), never larger than itself.
void fitWithin(int width, int height, int boxWidth, int boxHeight, int *fittedWidth, int *fittedHeight);

// "-" names standard input, which a pipe may fill: it is read whole, once.
inline bool isStandardInput(const std::string &path) { return path == "-"; }
// Standard input's bytes to its end; false where it cannot be read.
bool readStandardInput(std::vector<unsigned char> *bytes);
// Opens bytes from memory, no bytes at all being a file cut short like any other.
orbelle_bmp_error openBytes(orbelle_bmp_reader *reader, const std::vector<unsigned char> &bytes);

// Reads the picture at path (or standard input, "-") as request says into *picture; returns why
// it cannot, or "".
std::string readPicture(const std::string &path, const ReadRequest &request, Picture *picture);

enum class OutputKind
{
    png,
    bmp,
    pam,
    ppm
};
// The kind a file's extension names (png, bmp, pam, ppm, any case); false for any other.
bool outputKindOf(const std::string &extension, OutputKind *kind);
// The extension of a path's last component, without its dot; "" where it has none.
std::string extensionOf(const std::string &path);

// Writes the picture to path through a temporary file beside it, renamed over path once whole, so
// that path is never left half-written; returns why it cannot, or "". PPM keeps no alpha.
std::string writePicture(const std::string &path, OutputKind kind, const Picture &picture);

// Reads what the writes need of the process (its umask) before any thread starts.
void prepareWrites();
// Removes the temporary files of writes under way, for a signal handler: async-signal-safe.
void removeTemporaries();

} // namespace orbelle_cli
