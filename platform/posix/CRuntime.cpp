/*
 * Keeps a separate pseudo-random sequence for each thread, and reads or loads the x87 control
 * word.
 */
#include "platform/CRuntime.h"

namespace platform {

namespace {
thread_local uint32_t t_randState = 1;
}

void crtSrand(uint32_t seed) { t_randState = seed; }

// The state wraps modulo 2^32 and bits 16 to 30 are returned: seed 1 gives 41 first.
int crtRand() {
    t_randState = t_randState * 214013u + 2531011u;
    return static_cast<int>((t_randState >> 16) & 0x7FFFu);
}

#if defined(__x86_64__) || defined(__i386__)
uint16_t x87ControlWord() {
    uint16_t word = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}

void setX87ControlWord(uint16_t controlWord) { __asm__ __volatile__("fldcw %0" : : "m"(controlWord)); }
#else
#error "the x87 control word needs an x86 target"
#endif

}  // namespace platform
