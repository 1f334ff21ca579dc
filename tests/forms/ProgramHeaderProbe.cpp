// Built as a test of the form layer is built, by the test
// forms_tests_cannot_include_the_program, which passes only when the build
// refuses it: the layer's tests know nothing of the program.
#include "tarvosel1.h"
