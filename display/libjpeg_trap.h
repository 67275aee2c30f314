// libjpeg's errors turned into a return: libjpeg reports a fatal error by calling a function
// that must not return, so the decoders jump back to a setjmp point instead. Warnings mean
// corrupt data (a bad Huffman code, data cut short) and leave the same way: an image with bad
// data is refused rather than shown half-grey. Trace messages are dropped.
//
// Only plain data may live in a frame that the jump leaves: no destructor would run.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace corvane {

struct LibjpegTrap {
    jpeg_error_mgr manager;  // first, so that the decoder's error pointer leads back here
    std::jmp_buf jump;
    bool warning;            // left on a corrupt-data warning rather than an error
};

// Points `info`'s error handling at `trap`; call before jpeg_create_decompress, after
// setjmp(trap.jump).
void TrapLibjpegErrors(jpeg_decompress_struct& info, LibjpegTrap& trap);

// The message of what made the decoder leave, as libjpeg words it.
void LibjpegMessage(jpeg_decompress_struct& info, char (&text)[JMSG_LENGTH_MAX]);

}  // namespace corvane
