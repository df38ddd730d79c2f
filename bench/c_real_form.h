/* The C references' text of a real, as the programs write it by default:
   sign or blank, 17 digits, a three-digit exponent, CR LF; a flush after it,
   as each of the programs' statements reaches the system when it ends.

   end_statement() is that flush. Built with -DSTDIO_BUFFERED, the references
   leave the output to stdio's buffering instead (one write per 4 KiB to a
   file or a pipe): the floor of a program that need not show each
   statement's output when it ends, which the programs must. */
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef STDIO_BUFFERED
#define end_statement() ((void)0)
#else
#define end_statement() fflush(stdout)
#endif

static void put_real(double x)
{
    char buf[40];
    snprintf(buf, sizeof buf, "%.16E", x);
    char* e = strchr(buf, 'E');
    const int exponent = atoi(e + 1);
    *e = '\0';
    printf("%s%sE%c%03d\r\n", buf[0] == '-' ? "" : " ", buf, exponent < 0 ? '-' : '+', abs(exponent));
    end_statement();
}
