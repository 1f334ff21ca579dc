/* A library that exists only to be found, or not, by the library search. */
__declspec(dllexport) int norvadel_probe(void) { return 4711; }
