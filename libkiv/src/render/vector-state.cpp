/*
 * Runs vzeroupper on x86 processors that report AVX, and does nothing elsewhere.
 */
#include "vector-state.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

// The attribute enables AVX for this function alone, so the file builds without an AVX flag.
__attribute__((target("avx"))) void zero_upper()
{
    _mm256_zeroupper();
}

bool has_avx()
{
    static const bool avx = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return avx;
}

} // namespace

void render::clear_upper_vector_state()
{
    // Without AVX the instruction would fault as an illegal one.
    if (has_avx())
        zero_upper();
}

#else

void render::clear_upper_vector_state() {}

#endif
