/* A library that a test plug-in imports; it lies beside the plug-in only. */
__declspec(dllexport) int nvhelper_value(void) { return 27; }
