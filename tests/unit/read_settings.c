#include "read_settings.h"

#include <stdlib.h>
#include <string.h>

struct io_state
{
    const unsigned char *bytes;
    size_t size, at;
};

static size_t read_bytes(void *user, void *buffer, size_t size)
{
    struct io_state *s = (struct io_state *)user;
    size_t n = s->size - s->at < size ? s->size - s->at : size;
    /* A few bytes at a time, as a pipe gives them. */
    if (n > 1000)
        n = 1000;
    memcpy(buffer, s->bytes + s->at, n);
    s->at += n;
    return n;
}

static int seek_bytes(void *user, uint64_t offset)
{
    struct io_state *s = (struct io_state *)user;
    s->at = offset < s->size ? (size_t)offset : s->size;
    return 0;
}

struct rows_state
{
    unsigned char *pixels;
    size_t stride;
    int handed;
};

static int take_row(void *user, int y, const unsigned char *row)
{
    struct rows_state *s = (struct rows_state *)user;
    memcpy(s->pixels + (size_t)y * s->stride, row, s->stride);
    ++s->handed;
    return 0;
}

void read_with_settings(const struct read_request *q, struct read_result *r)
{
    orbelle_bmp_reader *reader = orbelle_bmp_create();
    struct io_state io_state = {q->bytes, q->size, 0};
    orbelle_bmp_io io = {read_bytes, seek_bytes, &io_state};
    FILE *file = NULL;
    memset(r, 0, sizeof *r);
    orbelle_bmp_set_alpha_rule(reader, q->alpha_rule);
    orbelle_bmp_set_keep_truncated(reader, q->keep_truncated);
    switch (q->source) {
    case READ_FROM_MEMORY: r->open = orbelle_bmp_open_memory(reader, q->bytes, q->size); break;
    case READ_FROM_FILE:
        file = tmpfile();
        if (file != NULL && fwrite(q->bytes, 1, q->size, file) == q->size && fseek(file, 0, SEEK_SET) == 0)
            r->open = orbelle_bmp_open_file(reader, file);
        else
            r->open = ORBELLE_BMP_CANNOT_OPEN;
        break;
    default:
        if (q->source == READ_FROM_STREAM_IO)
            io.seek = NULL;
        r->open = orbelle_bmp_open_io(reader, &io);
        break;
    }
    if (r->open == ORBELLE_BMP_OK) {
        size_t size = 0;
        orbelle_bmp_buffer_size(reader, &q->layout, &size);
        if (q->call == READ_ALLOC) {
            r->read = orbelle_bmp_read_alloc(reader, &q->layout, &r->pixels, &r->size);
        } else {
            struct rows_state rows = {(unsigned char *)calloc(size > 0 ? size : 1, 1), 0, 0};
            r->pixels = rows.pixels;
            r->size = size;
            if (q->call == READ_ROWS) {
                rows.stride = size / (size_t)q->layout.height;
                r->read = orbelle_bmp_read_rows(reader, &q->layout, take_row, &rows);
                r->rows_handed = rows.handed;
            } else {
                r->read = orbelle_bmp_read(reader, &q->layout, rows.pixels, size);
            }
        }
        r->found_error = orbelle_bmp_alpha_found(reader, &r->alpha_found);
        r->rows_error = orbelle_bmp_rows_read(reader, &r->rows_read);
    }
    orbelle_bmp_destroy(reader);
    if (file != NULL)
        fclose(file);
}
