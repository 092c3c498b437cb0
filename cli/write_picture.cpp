// Writing: each file goes to a temporary beside its name and is renamed over it once whole, so that
// a failed or interrupted write leaves no half file under the name asked for.
#include "picture.h"

#include <orbelle/bmp.h>
#include <png.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbelle_cli {
namespace {

// The temporaries being written, for a signal handler to remove: a slot is free (0), being filled
// (1) or names a file (2).
struct Temporary
{
    std::atomic<int> state{0};
    char path[4096] = {};
};
std::array<Temporary, 256> temporaries;

Temporary *claimSlot(const std::string &path)
{
    if (path.size() >= sizeof temporaries[0].path)
        return nullptr;
    for (Temporary &t : temporaries) {
        int expected = 0;
        if (t.state.compare_exchange_strong(expected, 1)) {
            std::memcpy(t.path, path.c_str(), path.size() + 1);
            return &t;
        }
    }
    return nullptr; // more writes at once than slots: that one goes unguarded
}

std::string writeBody(std::FILE *f, OutputKind kind, const Picture &p)
{
    const std::size_t pixels = static_cast<std::size_t>(p.width) * p.height;
    if (kind == OutputKind::png) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(p.width);
        image.height = static_cast<png_uint_32>(p.height);
        image.format = p.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
        if (png_image_write_to_stdio(&image, f, 0, p.pixels.data(), 0, nullptr) == 0)
            return image.message;
        return "";
    }
    if (kind == OutputKind::bmp) {
        // 24 bits a pixel, or 32 with alpha: the library's writer.
        const orbelle_bmp_picture bmp{p.width,
                                      p.height,
                                      p.channels == 4 ? ORBELLE_BMP_RGBA : ORBELLE_BMP_RGB,
                                      ORBELLE_BMP_TOP_DOWN,
                                      ORBELLE_BMP_STRIDE_TIGHT,
                                      p.pixels.data(),
                                      nullptr,
                                      0};
        const orbelle_bmp_error why = orbelle_bmp_write_file(&bmp, nullptr, f);
        return why == ORBELLE_BMP_OK ? "" : orbelle_bmp_describe(why);
    }
    if (kind == OutputKind::pam) {
        std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n", p.width,
                     p.height, p.channels, p.channels == 4 ? "RGB_ALPHA" : "RGB");
        std::fwrite(p.pixels.data(), 1, p.pixels.size(), f);
        return "";
    }
    std::fprintf(f, "P6\n%d %d\n255\n", p.width, p.height);
    if (p.channels == 3) {
        std::fwrite(p.pixels.data(), 1, p.pixels.size(), f);
        return "";
    }
    // PPM has no alpha: the colours alone.
    std::vector<unsigned char> rgb(3 * pixels);
    for (std::size_t i = 0; i < pixels; ++i)
        std::memcpy(&rgb[3 * i], &p.pixels[4 * i], 3);
    std::fwrite(rgb.data(), 1, rgb.size(), f);
    return "";
}

mode_t fileMode()
{
    // The mode open(2) would give a new file: what the umask leaves of 0666. Read once, before any
    // thread starts, since reading it means setting it.
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

} // namespace

bool outputKindOf(const std::string &extension, OutputKind *kind)
{
    std::string lower;
    for (const char c : extension)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "png")
        *kind = OutputKind::png;
    else if (lower == "bmp")
        *kind = OutputKind::bmp;
    else if (lower == "pam")
        *kind = OutputKind::pam;
    else if (lower == "ppm")
        *kind = OutputKind::ppm;
    else
        return false;
    return true;
}

std::string extensionOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        return "";
    return path.substr(dot + 1);
}

std::string writePicture(const std::string &path, OutputKind kind, const Picture &picture)
{
    // A hidden name in the same folder, so that the rename stays within one file system.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = folder + "." + base + ".XXXXXX";
    const mode_t mode = fileMode();
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return std::strerror(errno);
    Temporary *slot = claimSlot(temporary);
    if (slot != nullptr)
        slot->state = 2;
    std::string why;
    std::FILE *f = fdopen(fd, "wb");
    if (f == nullptr) {
        why = std::strerror(errno);
        close(fd);
    } else {
        why = writeBody(f, kind, picture);
        if (why.empty() && (std::fflush(f) != 0 || std::ferror(f) != 0))
            why = std::strerror(errno);
        if (why.empty() && fchmod(fileno(f), mode) != 0)
            why = std::strerror(errno);
        if (std::fclose(f) != 0 && why.empty())
            why = std::strerror(errno);
    }
    if (why.empty() && std::rename(temporary.c_str(), path.c_str()) != 0)
        why = std::strerror(errno);
    if (!why.empty())
        unlink(temporary.c_str());
    if (slot != nullptr)
        slot->state = 0;
    return why;
}

void prepareWrites() { fileMode(); }

void removeTemporaries()
{
    for (Temporary &t : temporaries)
        if (t.state.load() == 2)
            unlink(t.path);
}

} // namespace orbelle_cli
