// Functions of the consumer's own, with the names and types of the viewer's layer over Orbelle's
// decoder and of the scaler inside it: they link beside the decoder only if it defines none of them.
#include <cstddef>
#include <cstdint>
#include <cstdio>

unsigned char *LoadBmp(const char *, int *, int *) { return nullptr; }
std::uint16_t readShortInt(FILE *) { return 0; }
std::uint32_t readLongInt(FILE *) { return 0; }
bool scaleDown(unsigned char *, std::size_t, std::size_t, std::size_t, std::size_t) { return false; }
