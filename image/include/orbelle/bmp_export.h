/* What ORBELLE_BMP_API marks the decoder's public functions with.
 *
 * The shared library exports them and nothing else: it is compiled with hidden visibility and
 * ORBELLE_BMP_BUILD_SHARED. Its users define ORBELLE_BMP_SHARED (Orbelle::bmp_shared does), which
 * on Windows imports the functions directly instead of through the import library's stubs; it is
 * optional, for functions link either way.
 *
 * The static archive is compiled with hidden visibility too and this macro empty, so that every
 * name in it is hidden: a program or a shared library that links it exports none of the
 * decoder's names, its own choice of exports staying its own. PE has no hidden names, but only
 * dllexport exports there, and the archive marks nothing so. */
#ifndef ORBELLE_BMP_EXPORT_H
#define ORBELLE_BMP_EXPORT_H

#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(ORBELLE_BMP_BUILD_SHARED)
#define ORBELLE_BMP_API __declspec(dllexport)
#elif defined(ORBELLE_BMP_SHARED)
#define ORBELLE_BMP_API __declspec(dllimport)
#endif
#elif defined(ORBELLE_BMP_BUILD_SHARED) || defined(ORBELLE_BMP_SHARED)
/* The user's side too, so that code compiled under "#pragma GCC visibility push(hidden)" still
 * looks for the library's names outside its own module. */
#define ORBELLE_BMP_API __attribute__((visibility("default")))
#endif

#ifndef ORBELLE_BMP_API
#define ORBELLE_BMP_API
#endif

#endif
