#include "gfx/PngUnfilter.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#define LUMO_UNFILTER_SSE2 1
#else
#define LUMO_UNFILTER_SSE2 0
#endif

namespace lumo::gfx {
namespace {

// ---------------------------------------------------------------------------
// Portable code: every filter at every pixel size.

inline uint8_t PaethPredictor(int a, int b, int c) {
  const int p = b - c, q = a - c;
  const int pa = p < 0 ? -p : p;
  const int pb = q < 0 ? -q : q;
  const int pc = (p + q) < 0 ? -(p + q) : (p + q);
  return uint8_t((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

// Paeth for whole pixels of kBpp bytes: the left and upper-left bytes stay in
// registers instead of being read back from the row just written.
template <size_t kBpp>
void PaethPixels(uint8_t* row, const uint8_t* prev, size_t n) {
  uint8_t a[kBpp], c[kBpp];
  for (size_t k = 0; k < kBpp; ++k) {
    row[k] = uint8_t(row[k] + prev[k]);
    a[k] = row[k];
    c[k] = prev[k];
  }
  for (size_t i = kBpp; i + kBpp <= n; i += kBpp) {
    for (size_t k = 0; k < kBpp; ++k) {
      const uint8_t b = prev[i + k];
      a[k] = uint8_t(row[i + k] + PaethPredictor(a[k], b, c[k]));
      row[i + k] = a[k];
      c[k] = b;
    }
  }
}

void Paeth(uint8_t* row, const uint8_t* prev, size_t n, size_t bpp) {
  // Rows hold whole pixels, so the fixed-size loops cover every byte.
  if (n >= bpp && n % bpp == 0) {
    switch (bpp) {
      case 1:
        return PaethPixels<1>(row, prev, n);
      case 2:
        return PaethPixels<2>(row, prev, n);
      case 3:
        return PaethPixels<3>(row, prev, n);
      case 4:
        return PaethPixels<4>(row, prev, n);
      case 6:
        return PaethPixels<6>(row, prev, n);
      case 8:
        return PaethPixels<8>(row, prev, n);
      default:
        break;
    }
  }
  const size_t head = std::min(bpp, n);
  for (size_t i = 0; i < head; ++i) row[i] = uint8_t(row[i] + prev[i]);
  for (size_t i = bpp; i < n; ++i) {
    row[i] = uint8_t(row[i] + PaethPredictor(row[i - bpp], prev[i], prev[i - bpp]));
  }
}

void UnfilterPortable(uint8_t type, uint8_t* row, const uint8_t* prev, size_t n, size_t bpp) {
  switch (type) {
    case 1:
      for (size_t i = bpp; i < n; ++i) row[i] = uint8_t(row[i] + row[i - bpp]);
      break;
    case 2:
      for (size_t i = 0; i < n; ++i) row[i] = uint8_t(row[i] + prev[i]);
      break;
    case 3: {
      const size_t head = std::min(bpp, n);
      for (size_t i = 0; i < head; ++i) row[i] = uint8_t(row[i] + (prev[i] >> 1));
      for (size_t i = bpp; i < n; ++i) {
        row[i] = uint8_t(row[i] + ((unsigned(row[i - bpp]) + prev[i]) >> 1));
      }
      break;
    }
    case 4:
      Paeth(row, prev, n, bpp);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// SSE2 code: Up on 16 bytes at a time; Sub, Average and Paeth one pixel of 3
// or 4 bytes at a time, its bytes side by side in one register. Compiled for
// SSE2 function by function, so the rest of a 32-bit build needs no SSE2.

#if LUMO_UNFILTER_SSE2
#define LUMO_SSE2 __attribute__((target("sse2")))

LUMO_SSE2 void UpSse2(uint8_t* row, const uint8_t* prev, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(x, b));
  }
  for (; i < n; ++i) row[i] = uint8_t(row[i] + prev[i]);
}

// A pixel into the low bytes of a register. Four bytes are read where they
// are in range, also for a 3-byte pixel, whose fourth lane then carries a
// byte of the next pixel through the arithmetic and is never stored: lanes
// do not mix.
LUMO_SSE2 inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
LUMO_SSE2 inline __m128i Load3(const uint8_t* p) {
  return _mm_cvtsi32_si128(p[0] | p[1] << 8 | p[2] << 16);
}

// Three bytes are stored as three: the byte after them is the next pixel's,
// still filtered.
template <size_t kBpp>
LUMO_SSE2 inline void StorePixel(uint8_t* p, __m128i v) {
  const uint32_t x = uint32_t(_mm_cvtsi128_si32(v));
  if constexpr (kBpp == 4) {
    std::memcpy(p, &x, 4);
  } else {
    const uint16_t low = uint16_t(x);
    std::memcpy(p, &low, 2);
    p[2] = uint8_t(x >> 16);
  }
}

// Runs a filter's step over the row's pixels, left to right: the step takes
// the filtered pixel and the one above and gives the unfiltered pixel.
template <size_t kBpp, class Filter>
LUMO_SSE2 inline void ForEachPixel(Filter& filter, uint8_t* row, const uint8_t* prev, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += kBpp) {
    StorePixel<kBpp>(row + i, filter.Step(Load4(row + i), Load4(prev + i)));
  }
  for (; i + kBpp <= n; i += kBpp) {
    StorePixel<kBpp>(row + i, filter.Step(Load3(row + i), Load3(prev + i)));
  }
}

struct SubStep {
  __m128i a;  // the pixel on the left
  LUMO_SSE2 __m128i Step(__m128i x, __m128i) { return a = _mm_add_epi8(x, a); }
};

struct AverageStep {
  __m128i a, one;
  LUMO_SSE2 __m128i Step(__m128i x, __m128i b) {
    // (a + b) >> 1 without overflow: pavgb rounds up, so take the lost bit off.
    const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    return a = _mm_add_epi8(x, avg);
  }
};

LUMO_SSE2 inline __m128i Abs16(__m128i x) {
  return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}
LUMO_SSE2 inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// The predictor on 16-bit lanes: a (left), b (above), c (upper left) give
// p = a + b - c, whose distances to a, b and c are |b - c|, |a - c| and
// |a + b - 2c|; the nearest wins, a before b before c on a tie.
struct PaethStep {
  __m128i a, c, zero;
  LUMO_SSE2 __m128i Step(__m128i x, __m128i above) {
    const __m128i b = _mm_unpacklo_epi8(above, zero);
    const __m128i toA = _mm_sub_epi16(b, c), toB = _mm_sub_epi16(a, c);
    const __m128i pa = Abs16(toA), pb = Abs16(toB), pc = Abs16(_mm_add_epi16(toA, toB));
    const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
    const __m128i nearest =
        Select(_mm_cmpeq_epi16(smallest, pa), a, Select(_mm_cmpeq_epi16(smallest, pb), b, c));
    x = _mm_add_epi8(x, _mm_packus_epi16(nearest, nearest));
    a = _mm_unpacklo_epi8(x, zero);
    c = b;
    return x;
  }
};

template <size_t kBpp>
LUMO_SSE2 void PixelFilterSse2(uint8_t type, uint8_t* row, const uint8_t* prev, size_t n) {
  const __m128i zero = _mm_setzero_si128();
  if (type == 1) {
    SubStep sub{zero};
    ForEachPixel<kBpp>(sub, row, prev, n);
  } else if (type == 3) {
    AverageStep average{zero, _mm_set1_epi8(1)};
    ForEachPixel<kBpp>(average, row, prev, n);
  } else {
    PaethStep paeth{zero, zero, zero};
    ForEachPixel<kBpp>(paeth, row, prev, n);
  }
}

void UnfilterSse2(uint8_t type, uint8_t* row, const uint8_t* prev, size_t n, size_t bpp) {
  if (type == 2) return UpSse2(row, prev, n);
  if (type != 0 && n % bpp == 0) {
    if (bpp == 3) return PixelFilterSse2<3>(type, row, prev, n);
    if (bpp == 4) return PixelFilterSse2<4>(type, row, prev, n);
  }
  UnfilterPortable(type, row, prev, n, bpp);
}

bool HasSse2() {
  __builtin_cpu_init();  // in case this runs before libgcc's constructor
  return __builtin_cpu_supports("sse2");
}
#else
void UnfilterSse2(uint8_t type, uint8_t* row, const uint8_t* prev, size_t n, size_t bpp) {
  UnfilterPortable(type, row, prev, n, bpp);
}
bool HasSse2() { return false; }
#endif

std::atomic<UnfilterCode>& CurrentCode() {
  static std::atomic<UnfilterCode> code{FastestUnfilterCode()};
  return code;
}

}  // namespace

UnfilterCode FastestUnfilterCode() {
  static const UnfilterCode fastest = HasSse2() ? UnfilterCode::kSse2 : UnfilterCode::kPortable;
  return fastest;
}

UnfilterCode SetUnfilterCode(UnfilterCode code) {
  if (FastestUnfilterCode() == UnfilterCode::kPortable) code = UnfilterCode::kPortable;
  return CurrentCode().exchange(code);
}

bool UnfilterRow(uint8_t type, uint8_t* row, const uint8_t* prev, size_t n, size_t bpp) {
  if (type > 4) return false;
  if (type == 0) return true;
  if (CurrentCode().load(std::memory_order_relaxed) == UnfilterCode::kSse2) {
    UnfilterSse2(type, row, prev, n, bpp);
  } else {
    UnfilterPortable(type, row, prev, n, bpp);
  }
  return true;
}

}  // namespace lumo::gfx
