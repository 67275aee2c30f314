/*
 * Sets up libjpeg's standard error manager so that fatal errors and corrupt-data warnings both
 * longjmp back to the trap's setjmp point. Trace output is discarded.
 */
#include "display/libjpeg_trap.h"

namespace corvane {

namespace {

[[noreturn]] void Leave(j_common_ptr info) {
    // The cast holds because manager is the first member of LibjpegTrap.
    std::longjmp(reinterpret_cast<LibjpegTrap*>(info->err)->jump, 1);
}

void EmitMessage(j_common_ptr info, int level) {
    // Negative levels are warnings; non-negative levels are trace messages, which are ignored.
    if (level >= 0) return;
    reinterpret_cast<LibjpegTrap*>(info->err)->warning = true;
    Leave(info);
}

void NoOutput(j_common_ptr) {}

}  // namespace

void TrapLibjpegErrors(jpeg_decompress_struct& info, LibjpegTrap& trap) {
    info.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = Leave;
    trap.manager.emit_message = EmitMessage;
    trap.manager.output_message = NoOutput;
    trap.warning = false;
}

void LibjpegMessage(jpeg_decompress_struct& info, char (&text)[JMSG_LENGTH_MAX]) {
    (*info.err->format_message)(reinterpret_cast<j_common_ptr>(&info), text);
}

}  // namespace corvane
