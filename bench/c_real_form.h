/* The C references' text of a real, as the programs write it by default:
   sign or blank, 17 digits, a three-digit exponent, CR LF; a flush after it,
   as each of the programs' statements reaches the system when it ends. */
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void put_real(double x)
{
    char buf[40];
    snprintf(buf, sizeof buf, "%.16E", x);
    char* e = strchr(buf, 'E');
    const int exponent = atoi(e + 1);
    *e = '\0';
    printf("%s%sE%c%03d\r\n", buf[0] == '-' ? "" : " ", buf, exponent < 0 ? '-' : '+', abs(exponent));
    fflush(stdout);
}
