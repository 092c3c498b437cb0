/* Any int, as a C caller may pass one: C converts it to the enum without complaint. */
#include <orbelle/bmp.h>

const char *describeCode(int code);

const char *describeCode(int code) { return orbelle_bmp_describe((orbelle_bmp_error)code); }
