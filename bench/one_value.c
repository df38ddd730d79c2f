/* The start-up reference of bench/figures.py: a C program that does what a
   one-value nomalo run does, with stdio: reads the size and the values,
   writes the same bytes in as many writes (a flush after each statement),
   the listings, the same bubble sort (passes until one exchanges nothing)
   and the median, for any number of values. Built
   linked dynamically and statically, and with stdio's buffering
   (one_value_buffered). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_real_form.h"

static void say(const char* text)
{
    fputs(text, stdout);
    end_statement();
}

static void list(const double* t, long n)
{
    say("********************\r\n");
    say("Affichage du tableau\r\n");
    say("********************\r\n");
    for (long i = 0; i < n; ++i) {
        printf("case %ld = ", i);
        end_statement();
        put_real(t[i]);
    }
    say("********************\r\n");
}

int main(void)
{
    char line[256];
    say("Taille du tableau = ");
    if (!fgets(line, sizeof line, stdin))
        return 1;
    const long n = strtol(line, NULL, 10);
    double* t = calloc(n > 0 ? (size_t)n : 1, sizeof *t);
    for (long i = 0; i < n; ++i) {
        printf("case %ld = ", i);
        end_statement();
        if (!fgets(line, sizeof line, stdin))
            return 1;
        t[i] = strtod(line, NULL);
    }
    list(t, n);
    int aucun_echange;
    do {
        aucun_echange = 1;
        for (long j = 0; j + 1 < n; ++j)
            if (t[j + 1] < t[j]) {
                const double x = t[j];
                t[j] = t[j + 1];
                t[j + 1] = x;
                aucun_echange = 0;
            }
    } while (!aucun_echange);
    list(t, n);
    say("Mediane = ");
    put_real(n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2);
    free(t);
    if (!fgets(line, sizeof line, stdin))
        return 0;
    return 0;
}
