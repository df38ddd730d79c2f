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
// Writes the four-line display block of the car, tax included.
void AffichageVoiture(TVoiture V);
// Age × 5 + CV × 30, every step rounded to single precision, then widened.
double TaxeVoiture(TVoiture V);

} // namespace uvoiture
