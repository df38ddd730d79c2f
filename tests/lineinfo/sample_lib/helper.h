// The routine of the second source file of the line-information sample.
#pragma once

int helper_add(int a, int b);
