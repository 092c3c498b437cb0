// The push decoder: a picture's bytes handed in as they arrive, in pieces of any size, and rows
// made as soon as the bytes allow, through the same conversions and sinks as a read from a source.
// The headers wait in a buffer until they are whole, and are then examined from memory as a
// source of unknown length; stored rows go to the sink straight from a piece that holds them
// whole, else through one row of carry; run lengths go to the one run-length decoder.
#pragma once

#include "read_picture.h"

#include <orbelle/bmp.h>

#include <cstddef>

namespace orbelle {

struct PushDecoder;

// A push into picture, under limits (read each time they are used) and the reader's options, that stops once
// *cancelled is set and sets *headersWhole once the headers are in and pass every check; all must outlive it.
// nullptr without memory.
PushDecoder *startPush(const orbelle_bmp_push_callbacks &callbacks, Picture *picture,
                       const orbelle_bmp_limits *limits, const ReadOptions *options, const bool *cancelled,
                       bool *headersWhole);
// The next size bytes. An error ends the push and is returned again by every later call;
// NOT_OPEN once it has ended.
orbelle_bmp_error pushBytes(PushDecoder *p, const unsigned char *data, std::size_t size);
// No more bytes: the rows still owed are made or the picture is short. The push ends.
orbelle_bmp_error endPushBytes(PushDecoder *p);
// The output of the rows under way, whose stop a destroy from a callback sets.
Output *pushOutput(PushDecoder *p);
// Releases it; nullptr is taken.
void finishPush(PushDecoder *p);

} // namespace orbelle
