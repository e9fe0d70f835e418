// Undoing PNG's scanline filters. Sub, Average and Paeth carry a dependency
// from pixel to pixel; at 3 and 4 bytes per pixel (8-bit RGB and RGBA, what
// photographs and banners are) one whole pixel is done at a time in SSE2
// registers where the processor has SSE2, which a 32-bit x86 build cannot
// assume, so it is asked at run time. Everything else takes the portable code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumo::gfx {

// Undoes filter `type` of one scanline in place. `row` holds the `n` filtered
// bytes, `prev` the previous unfiltered row of the same pass (all zero for the
// first one), `bpp` the bytes per complete pixel (1 for depths below 8).
// Returns false, touching nothing, when `type` is not one of 0-4.
bool UnfilterRow(uint8_t type, uint8_t* row, const uint8_t* prev, size_t n, size_t bpp);

// The code UnfilterRow runs.
enum class UnfilterCode { kPortable, kSse2 };

// What this processor allows: kSse2 on x86 processors with SSE2.
UnfilterCode FastestUnfilterCode();

// Makes UnfilterRow run `code` from now on, for every thread, and returns the
// code it ran before. kSse2 where FastestUnfilterCode() is kPortable is taken
// as kPortable. For tests and fuzzing, which compare the two.
UnfilterCode SetUnfilterCode(UnfilterCode code);

}  // namespace lumo::gfx
