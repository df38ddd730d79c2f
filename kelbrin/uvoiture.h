// The car record of kelbrin: entry, display and tax of one car.
#pragma once

#include <cstdint>

#include <consolert/base/shortstring.h>

namespace uvoiture {

struct TVoiture {
    rtl::ShortString Marque; // brand, as typed: any bytes but line ends and 0x1A
    int32_t Age;
    int32_t CV; // fiscal horsepower
};

// Prompts for and reads the brand, age and horsepower into V.
void SaisieVoiture(TVoiture& V);
// Writes the four-line display block of the car, tax included, from a copy
// of the car: nothing the block does reaches the caller's record. The
// routine stays out of line, so that a refused write names it in the error
// report.
void AffichageVoiture(TVoiture V);

// Age × 5 + CV × 30, every step rounded to single precision, then widened.
// Single precision step by step: each product and the sum are rounded to 32
// bits (the build forbids contracting them into a fused multiply-add). No
// step can fault (the largest sum is about 7e10), so no error report can
// name the routine: it is inlined into the sort's comparison and the
// display, where the copy it takes comes down to the two fields it reads.
inline double TaxeVoiture(TVoiture V)
{
    float a = static_cast<float>(V.Age);
    a = a * 5.0f;
    float c = static_cast<float>(V.CV);
    c = c * 30.0f;
    const float t = a + c;
    return static_cast<double>(t);
}

} // namespace uvoiture
