/* A library planted in the current directory, which no plug-in may be given. */
__declspec(dllexport) int nvplant_value(void) { return 1; }
