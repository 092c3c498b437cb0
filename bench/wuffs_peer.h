/* Wuffs' BMP decoder behind one call, so that the benchmark's C++ never sees its 90,000 lines.
   Built only where configure found Wuffs' single file (ORBELLE_WUFFS_SOURCE); never installed. */
#ifndef ORBELLE_WUFFS_PEER_H
#define ORBELLE_WUFFS_PEER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes the BMP file at data into out, rows top first, width x channels bytes a row, channels 3
   (RGB) or 4 (RGBA, not premultiplied). 0 on success; -1 where Wuffs refuses the file or out is
   too small. */
int wuffs_peer_decode(const uint8_t *data, size_t size, uint8_t *out, size_t out_size, int channels);
/* The release compiled in, as Wuffs names it. */
const char *wuffs_peer_version(void);

#ifdef __cplusplus
}
#endif

#endif
