/* Stand-ins for the export macro and the version macros, until the build generates their own
   headers; each is defined only where nothing defined it before. */
#ifndef ORBELLE_BMP_INTERIM_H
#define ORBELLE_BMP_INTERIM_H

#ifndef ORBELLE_BMP_API
#if defined(_WIN32)
#define ORBELLE_BMP_API
#else
#define ORBELLE_BMP_API __attribute__((visibility("default")))
#endif
#endif

#ifndef ORBELLE_BMP_VERSION_MAJOR
#define ORBELLE_BMP_VERSION_MAJOR 1
#define ORBELLE_BMP_VERSION_MINOR 1
#define ORBELLE_BMP_VERSION_PATCH 0
#define ORBELLE_BMP_VERSION_STRING "1.1.0"
#endif

#endif
