// Calls the decoder the parent took in from Orbelle.
#include <orbelle/bmp.h>

int main()
{
    orbelle::BmpReader reader;
    return reader.open("no such picture.bmp") == orbelle::BmpError::cannotOpen ? 0 : 1;
}
