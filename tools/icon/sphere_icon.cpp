#include "sphere_icon.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

const int kSamples = 4; // per pixel side, for a smooth rim
const double kLight[3] = {-0.48, 0.6, 0.64}; // up, left and towards the viewer; unit length
const double kColour[3] = {70, 130, 230};

// Light reaching the point (x, y) of the unit disc: ambient, diffuse and a white highlight.
void shade(double x, double y, double rgb[3])
{
    const double z = std::sqrt(std::max(0.0, 1.0 - x * x - y * y));
    const double diffuse = std::max(0.0, x * kLight[0] + y * kLight[1] + z * kLight[2]);
    // Blinn's half vector between the light and the viewer (0, 0, 1).
    const double half[3] = {kLight[0], kLight[1], kLight[2] + 1.0};
    const double halfLength = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
    const double facing = std::max(0.0, (x * half[0] + y * half[1] + z * half[2]) / halfLength);
    const double highlight = std::pow(facing, 40.0) * 255.0;
    for (int c = 0; c < 3; ++c)
        rgb[c] = std::min(255.0, kColour[c] * (0.15 + 0.85 * diffuse) + highlight);
}

void putLE(std::vector<std::uint8_t> &out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint8_t toByte(double value)
{
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
}

// The image as an icon stores it: the info header with twice the height (colour and mask), the
// colour rows bottom-up in blue, green, red, alpha, then the 1-bit mask of transparent pixels.
std::vector<std::uint8_t> encodeImage(int size)
{
    const std::vector<std::uint8_t> rgba = drawSphere(size);
    const auto side = static_cast<std::size_t>(size);
    const std::size_t maskRow = (side + 31) / 32 * 4;
    std::vector<std::uint8_t> out;
    putLE(out, 40, 4);
    putLE(out, static_cast<std::uint32_t>(size), 4);
    putLE(out, static_cast<std::uint32_t>(2 * size), 4);
    putLE(out, 1, 2);
    putLE(out, 32, 2);
    putLE(out, 0, 4); // no compression
    putLE(out, static_cast<std::uint32_t>(side * side * 4 + maskRow * side), 4);
    out.insert(out.end(), 16, 0); // resolution and colour-table sizes
    for (std::size_t row = side; row-- > 0;)
        for (std::size_t x = 0; x < side; ++x) {
            const std::uint8_t *p = &rgba[(row * side + x) * 4];
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    for (std::size_t row = side; row-- > 0;) {
        std::vector<std::uint8_t> mask(maskRow, 0);
        for (std::size_t x = 0; x < side; ++x)
            if (rgba[(row * side + x) * 4 + 3] == 0)
                mask[x / 8] = static_cast<std::uint8_t>(mask[x / 8] | (0x80 >> (x % 8)));
        out.insert(out.end(), mask.begin(), mask.end());
    }
    return out;
}

} // namespace

std::vector<std::uint8_t> drawSphere(int size)
{
    const auto side = static_cast<std::size_t>(size);
    std::vector<std::uint8_t> rgba(side * side * 4);
    const double radius = size / 2.0;
    for (std::size_t row = 0; row < side; ++row)
        for (std::size_t col = 0; col < side; ++col) {
            double sum[3] = {0, 0, 0};
            int inside = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double x = (static_cast<double>(col) + (sx + 0.5) / kSamples - radius) / radius;
                    const double y = (radius - static_cast<double>(row) - (sy + 0.5) / kSamples) / radius;
                    if (x * x + y * y > 1.0)
                        continue;
                    double rgb[3];
                    shade(x, y, rgb);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += rgb[c];
                    ++inside;
                }
            std::uint8_t *p = &rgba[(row * side + col) * 4];
            for (int c = 0; c < 3; ++c)
                p[c] = inside > 0 ? toByte(sum[c] / inside) : 0;
            p[3] = toByte(255.0 * inside / (kSamples * kSamples));
        }
    return rgba;
}

std::vector<std::uint8_t> encodeSphereIcon()
{
    const auto count = static_cast<std::uint32_t>(std::size(kIconSizes));
    std::vector<std::uint8_t> directory;
    std::vector<std::uint8_t> images;
    putLE(directory, 0, 2);
    putLE(directory, 1, 2); // an icon, not a cursor
    putLE(directory, count, 2);
    const std::uint32_t firstImage = 6 + 16 * count;
    for (const int size : kIconSizes) {
        const std::vector<std::uint8_t> image = encodeImage(size);
        putLE(directory, static_cast<std::uint32_t>(size), 1);
        putLE(directory, static_cast<std::uint32_t>(size), 1);
        putLE(directory, 0, 2); // no palette
        putLE(directory, 1, 2); // planes
        putLE(directory, 32, 2);
        putLE(directory, static_cast<std::uint32_t>(image.size()), 4);
        putLE(directory, firstImage + static_cast<std::uint32_t>(images.size()), 4);
        images.insert(images.end(), image.begin(), image.end());
    }
    directory.insert(directory.end(), images.begin(), images.end());
    return directory;
}
