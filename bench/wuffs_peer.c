/* The Wuffs peer: its single-file release compiled with the BMP decoder alone. */
#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__BMP
/* Configure's copy of the single file, named as the header it also is. */
#include <wuffs-v0.4.h>

#include "wuffs_peer.h"

/* Wuffs' BMP decoder asks for no work buffer; a little is there should a version ask. */
static uint8_t work[4096];

int wuffs_peer_decode(const uint8_t *data, size_t size, uint8_t *out, size_t out_size, int channels)
{
    wuffs_bmp__decoder decoder;
    if (wuffs_bmp__decoder__initialize(&decoder, sizeof decoder, WUFFS_VERSION, 0).repr != NULL)
        return -1;
    wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader((uint8_t *)data, size, true);
    wuffs_base__image_config config;
    if (wuffs_bmp__decoder__decode_image_config(&decoder, &config, &src).repr != NULL)
        return -1;
    const uint32_t w = wuffs_base__pixel_config__width(&config.pixcfg);
    const uint32_t h = wuffs_base__pixel_config__height(&config.pixcfg);
    if ((uint64_t)w * h * (uint64_t)channels > out_size ||
        wuffs_bmp__decoder__workbuf_len(&decoder).max_incl > sizeof work)
        return -1;
    wuffs_base__pixel_config__set(&config.pixcfg,
                                  channels == 4 ? WUFFS_BASE__PIXEL_FORMAT__RGBA_NONPREMUL
                                                : WUFFS_BASE__PIXEL_FORMAT__RGB,
                                  WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, w, h);
    wuffs_base__pixel_buffer pixels;
    if (wuffs_base__pixel_buffer__set_from_slice(&pixels, &config.pixcfg,
                                                 wuffs_base__make_slice_u8(out, out_size))
            .repr != NULL)
        return -1;
    const wuffs_base__status s =
        wuffs_bmp__decoder__decode_frame(&decoder, &pixels, &src, WUFFS_BASE__PIXEL_BLEND__SRC,
                                         wuffs_base__make_slice_u8(work, sizeof work), NULL);
    return s.repr == NULL ? 0 : -1;
}

const char *wuffs_peer_version(void) { return WUFFS_VERSION_STRING; }
