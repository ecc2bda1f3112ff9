#pragma once

namespace render {

/* Marks the upper halves of the 256-bit vector registers unused again.
 * Qt's AVX2 fills leave them in use, and while they are, every SSE
 * instruction after them (pixman's scalers, much of Qt) waits on them: the
 * preview's scaling took three times as long after a fill. A no-op on
 * processors without AVX. */
void clear_upper_vector_state();

} // namespace render
