// orbelle_make_seeds DIR: small pictures of every kind the loader takes or refuses, to start fuzzing from.
#include "bmp_writer.h"

#include <string>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    const Picture picture = capAndHalves(7, 5);
    auto layout = [](int bits, bool fields, std::uint32_t info, bool down) {
        const BmpLayout l = BmpLayout().bits(bits).infoHeader(info);
        const BmpLayout masked = !fields      ? l
                                 : bits == 16 ? l.masks(0xF800, 0x07E0, 0x001F)
                                              : l.masks(0xFF0000, 0xFF00, 0xFF);
        return down ? masked.topDown() : masked;
    };
    int n = 0;
    for (int bits : {16, 24, 32})
        for (bool fields : {false, true})
            for (std::uint32_t info : {40u, 56u, 124u})
                for (bool down : {false, true}) {
                    if (fields && bits == 24)
                        continue;
                    writeFile(dir + "/seed" + std::to_string(n++) + ".bmp",
                              encodeBmp(picture, layout(bits, fields, info, down)));
                }
    // Wide enough for the red/blue exchange's widest step, with pixels left over.
    for (int bits : {24, 32})
        for (bool down : {false, true})
            writeFile(dir + "/wide" + std::to_string(n++) + ".bmp",
                      encodeBmp(capAndHalves(37, 3), layout(bits, false, 40, down)));
    // Refused kinds: paletted, run-length encoded, OS/2 header, truncated.
    std::vector<std::uint8_t> bytes = encodeBmp(picture);
    putLE16(bytes, 28, 8);
    writeFile(dir + "/paletted.bmp", bytes);
    writeFile(dir + "/rle.bmp", encodeRle8Bmp(picture));
    writeFile(dir + "/core.bmp", encodeBmp(picture, BmpLayout().infoHeader(12)));
    bytes = encodeBmp(picture);
    bytes.resize(bytes.size() / 2);
    writeFile(dir + "/truncated.bmp", bytes);
    return 0;
}
