/* What a test shares with exhaust.spi, the plug-in that takes the address space
   of the program that loads it: a file mapping that the test makes before it
   starts the program and names in the environment variable EXHAUST_VARIABLE,
   and three events named after it (the name, a dot and a suffix). */
#pragma once
#include <windows.h>

#define EXHAUST_VARIABLE "NORVADEL_EXHAUST"
#define EXHAUST_RESERVED ".reserved" /* set by the plug-in once it has reserved */
#define EXHAUST_RETURN ".return"     /* set by the test: free every reservation */
#define EXHAUST_RETURNED ".returned" /* set by the plug-in once it has */
#define EXHAUST_MAX_BLOCKS 2048      /* the most free blocks and reservations counted */

/* The free space of the process at one moment. */
typedef struct {
    DWORD total;   /* bytes in free blocks */
    DWORD largest; /* the largest free block */
    DWORD blocks;  /* how many there are */
} ExhaustFree;

typedef struct {
    /* Set by the test. */
    DWORD margin; /* free bytes left to the program and the system */
    DWORD below;  /* each of them in a block smaller than this */
    DWORD room;   /* besides them, one block of this size is left free (0: none) */
    /* Set by the plug-in. */
    DWORD highest;      /* the highest address that a program may use */
    ExhaustFree start;  /* when the plug-in was loaded */
    ExhaustFree taken;  /* once it has reserved */
    ExhaustFree last;   /* when told to give the space back */
    ExhaustFree back;   /* once it has freed everything again */
    DWORD reserved;     /* bytes reserved */
    DWORD reservations; /* in how many blocks */
    DWORD unixMap;      /* under Wine: the gaps between the Unix side's mappings were found and counted */
} ExhaustControl;
