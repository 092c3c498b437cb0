// Checked arithmetic on sizes and offsets: whether the exact result of an unsigned multiply or add
// fits its type. GCC and Clang answer with their overflow builtins (one multiply and a test of the
// flag); any other compiler, MSVC among them, and a build with ORBELLE_PORTABLE_ARITHMETIC take
// the portable check, a division for the product and a comparison for the sum, which answers the
// same.
#pragma once

#include <type_traits>

#if defined(ORBELLE_PORTABLE_ARITHMETIC)
#define ORBELLE_OVERFLOW_BUILTINS 0
#elif defined(__has_builtin)
// Nested: a compiler without __has_builtin cannot parse the call even where it is never evaluated.
#if __has_builtin(__builtin_mul_overflow) && __has_builtin(__builtin_add_overflow)
#define ORBELLE_OVERFLOW_BUILTINS 1
#else
#define ORBELLE_OVERFLOW_BUILTINS 0
#endif
#elif defined(__GNUC__) && __GNUC__ >= 5
// GCC before 10 has the builtins but not __has_builtin.
#define ORBELLE_OVERFLOW_BUILTINS 1
#else
#define ORBELLE_OVERFLOW_BUILTINS 0
#endif

namespace orbelle {

// Types narrower than unsigned are promoted to int, whose product may overflow: not taken.
template <typename T>
constexpr bool kCheckedType = std::is_unsigned<T>::value && sizeof(T) >= sizeof(unsigned);

// *product = a * b modulo 2^bits, as the builtin leaves it; true when that is not a * b.
template <typename T> inline bool mulOverflows(T a, T b, T *product)
{
    static_assert(kCheckedType<T>, "checked arithmetic is for unsigned types from unsigned up");
#if ORBELLE_OVERFLOW_BUILTINS
    return __builtin_mul_overflow(a, b, product);
#else
    *product = a * b;
    return a != 0 && *product / a != b;
#endif
}

// *sum = a + b modulo 2^bits; true when that is not a + b.
template <typename T> inline bool addOverflows(T a, T b, T *sum)
{
    static_assert(kCheckedType<T>, "checked arithmetic is for unsigned types from unsigned up");
#if ORBELLE_OVERFLOW_BUILTINS
    return __builtin_add_overflow(a, b, sum);
#else
    *sum = a + b;
    return *sum < a;
#endif
}

} // namespace orbelle
