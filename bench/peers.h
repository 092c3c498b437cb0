// What the loader benchmarks share: a run timed, and stb_image, the peer, reading a file as RGB.
// The including file defines STB_IMAGE_IMPLEMENTATION and STBI_ONLY_BMP first, once a program.
#pragma once

#include "bench_run.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include <stb/stb_image.h>

inline double milliseconds(const std::function<void()> &run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline void stb(const std::string &path)
{
    int w, h, n;
    stbi_uc *pixels = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (pixels == nullptr)
        fail("stb_image's read of " + path + " (" + stbi_failure_reason() + ")");
    stbi_image_free(pixels);
}
