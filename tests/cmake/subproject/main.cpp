// Calls the loader the parent took in from Orbelle.
#include "bmp_loader.h"

int main() { return pc2mac(0x01020304u) == 0x04030201u ? 0 : 1; }
