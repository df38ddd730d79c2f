/* The reference for the start-up figure: a C program that writes the first
   prompt of the programs' dialogue and ends, linked the ordinary way. */
#include <stdio.h>

int main(void)
{
    fputs("Taille du tableau = ", stdout);
    return 0;
}
