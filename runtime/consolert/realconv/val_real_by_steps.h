// val_real without its shortcuts: every step as val_real.cpp numbers them,
// digit by digit, with the power of ten made by factor_10_inexact. The
// tests and the fuzz target hold val_real to it.
#pragma once

#include <cstdint>
#include <string_view>

namespace rtl {

// The same value and error position as val_real.
double val_real_by_steps(std::string_view token, int64_t& error_position);

} // namespace rtl
