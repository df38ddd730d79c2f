/* The reference of kelbrin's figures in bench/figures.py: the same
   dialogue in C with stdio, compiled -O2 as C programs are: the same car
   record (a brand of up to 255 bytes with its length, the age and the
   horsepower), the tax in single precision, the same bubble sort of whole
   records, and a flush after each statement, as kelbrin's statements each
   reach the system when they end (or, in kelbrin_like_buffered, stdio's
   buffering instead). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_real_form.h"

struct voiture {
    unsigned char marque[256]; /* length, then the bytes */
    int age;
    int cv;
};

static char line[512];

static void say(const char* text)
{
    fputs(text, stdout);
    end_statement();
}

static void read_line(void)
{
    if (!fgets(line, sizeof line, stdin))
        exit(1);
    line[strcspn(line, "\r\n")] = '\0';
}

static int read_int(void)
{
    read_line();
    return (int)strtol(line, NULL, 10);
}

static double taxe(const struct voiture* v)
{
    float a = (float)v->age;
    a = a * 5.0f;
    float c = (float)v->cv;
    c = c * 30.0f;
    return (double)(a + c);
}

static void saisie(struct voiture* v)
{
    say("Saisie d'une voiture :\r\n");
    say("Marque = ");
    read_line();
    const size_t n = strlen(line) > 255 ? 255 : strlen(line);
    v->marque[0] = (unsigned char)n;
    memcpy(v->marque + 1, line, n);
    say("Age = ");
    v->age = read_int();
    say("Puissance fiscale = ");
    v->cv = read_int();
}

static void affichage(const struct voiture* v)
{
    say("Affichage d'une voiture :");
    say("Marque = ");
    printf("%.*s\r\n", v->marque[0], (const char*)v->marque + 1);
    end_statement();
    say("Age = ");
    printf("%d\r\n", v->age);
    end_statement();
    say("Puissance fiscale = ");
    printf("%d\r\n", v->cv);
    end_statement();
    say("Taxe = ");
    put_real(taxe(v));
}

static void afficher_tab(const struct voiture* t, int n)
{
    say("Liste des voitures\r\n");
    say("******************\r\n");
    for (int i = 0; i < n; ++i)
        affichage(&t[i]);
}

__attribute__((noinline)) static void trier_tab(struct voiture* t, int n)
{
    int aucun_echange;
    do {
        aucun_echange = 1;
        for (int j = 0; j + 1 < n; ++j)
            if (taxe(&t[j + 1]) < taxe(&t[j])) {
                const struct voiture tmp = t[j];
                t[j] = t[j + 1];
                t[j + 1] = tmp;
                aucun_echange = 0;
            }
    } while (!aucun_echange);
}

int main(void)
{
    say("Taille du tableau = ");
    const int n = read_int();
    struct voiture* t = calloc(n > 0 ? (size_t)n : 1, sizeof *t);
    say(">> saisie <<\r\n");
    for (int i = 0; i < n; ++i)
        saisie(&t[i]);
    say(">> affichage <<\r\n");
    afficher_tab(t, n);
    say(">> trier <<\r\n");
    trier_tab(t, n);
    say(">> affichage apres tri <<\r\n");
    afficher_tab(t, n);
    free(t);
    if (!fgets(line, sizeof line, stdin))
        return 0;
    return 0;
}
