// The decoder's checked multiply and add, held to a long multiplication in half-width digits, on
// the edges of each type and a spread of values between. Built twice: with the compiler's
// overflow builtins, and with ORBELLE_PORTABLE_ARITHMETIC, the path MSVC takes.
#include "checked_math.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using orbelle::addOverflows;
using orbelle::mulOverflows;

TEST(CheckedMathTest, TakesTheExpectedPath) { EXPECT_EQ(ORBELLE_OVERFLOW_BUILTINS, ORBELLE_EXPECT_BUILTINS); }

template <typename T> struct Exact
{
    T low;
    bool overflows;
};

// a * b as two digits of half the type's width each: the product's low half, and whether its high
// half is anything but zero.
template <typename T> Exact<T> exactProduct(T a, T b)
{
    constexpr int half = std::numeric_limits<T>::digits / 2;
    constexpr T mask = (T{1} << half) - 1;
    const T a0 = a & mask, a1 = a >> half, b0 = b & mask, b1 = b >> half;
    const T p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const T middle = (p00 >> half) + (p01 & mask) + (p10 & mask);
    const T high = p11 + (p01 >> half) + (p10 >> half) + (middle >> half);
    return {static_cast<T>((p00 & mask) | (middle << half)), high != 0};
}

// a + b carries out of the type when half of it, rounded down, passes half the largest value.
template <typename T> Exact<T> exactSum(T a, T b)
{
    const T halfSum = (a >> 1) + (b >> 1) + (a & b & 1);
    return {static_cast<T>(a + b), halfSum > (std::numeric_limits<T>::max() >> 1)};
}

template <typename T> std::vector<T> edges()
{
    constexpr T max = std::numeric_limits<T>::max();
    constexpr T root = T{1} << (std::numeric_limits<T>::digits / 2);
    return {0, 1, 2, 3, root - 1, root, root + 1, max / 3, max / 2, max / 2 + 1, max - 1, max};
}

// The edges, and values spread over the whole range by a xorshift generator, some of them shifted
// down so that products near the top are common.
template <typename T> std::vector<T> values()
{
    std::vector<T> v = edges<T>();
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    for (int i = 0; i < 64; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const T value = static_cast<T>(state);
        v.push_back(value);
        v.push_back(value >> (i % std::numeric_limits<T>::digits));
    }
    return v;
}

template <typename T> class CheckedMathTest : public ::testing::Test
{};
// Whichever of them are the same type on this machine (size_t is one of the others everywhere).
using Types =
    ::testing::Types<unsigned, unsigned long, unsigned long long, std::uint32_t, std::uint64_t, std::size_t>;
TYPED_TEST_SUITE(CheckedMathTest, Types);

TYPED_TEST(CheckedMathTest, KnownEdges)
{
    using T = TypeParam;
    constexpr T max = std::numeric_limits<T>::max();
    constexpr T root = T{1} << (std::numeric_limits<T>::digits / 2);
    struct Case
    {
        T a, b;
        bool productOverflows, sumOverflows;
    };
    const Case cases[] = {
        {0, 0, false, false},
        {0, max, false, false},
        {max, 0, false, false},
        {1, max, false, true},
        {max, 1, false, true},
        {2, max / 2, false, false},
        {2, max / 2 + 1, true, false},
        {max / 2 + 1, max / 2, true, false},
        {max / 2 + 1, max / 2 + 1, true, true},
        {root - 1, root + 1, false, false},
        {root, root, true, false},
        {root, root - 1, false, false},
        {max, max, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " and " << c.b);
        T out = 0;
        EXPECT_EQ(mulOverflows(c.a, c.b, &out), c.productOverflows);
        EXPECT_EQ(exactProduct(c.a, c.b).overflows, c.productOverflows);
        EXPECT_EQ(addOverflows(c.a, c.b, &out), c.sumOverflows);
        EXPECT_EQ(exactSum(c.a, c.b).overflows, c.sumOverflows);
    }
}

TYPED_TEST(CheckedMathTest, EveryPairAsTheLongMultiplicationSays)
{
    using T = TypeParam;
    const std::vector<T> v = values<T>();
    int overflowed = 0;
    for (const T a : v)
        for (const T b : v) {
            SCOPED_TRACE(testing::Message() << a << " and " << b);
            T product = 0, sum = 0;
            const bool productOverflows = mulOverflows(a, b, &product);
            const Exact<T> exact = exactProduct(a, b);
            ASSERT_EQ(productOverflows, exact.overflows);
            ASSERT_EQ(product, exact.low);
            const bool sumOverflows = addOverflows(a, b, &sum);
            const Exact<T> exactS = exactSum(a, b);
            ASSERT_EQ(sumOverflows, exactS.overflows);
            ASSERT_EQ(sum, exactS.low);
            overflowed += productOverflows;
        }
    // Both answers come up often.
    EXPECT_GT(overflowed, static_cast<int>(v.size() * v.size() / 8));
    EXPECT_LT(overflowed, static_cast<int>(v.size() * v.size() * 7 / 8));
}

// The result may be written over an operand, as the decoder does.
TYPED_TEST(CheckedMathTest, ResultOverAnOperand)
{
    using T = TypeParam;
    constexpr T max = std::numeric_limits<T>::max();
    T x = max / 2;
    EXPECT_FALSE(addOverflows(x, T{1}, &x));
    EXPECT_EQ(x, max / 2 + 1);
    EXPECT_TRUE(mulOverflows(x, T{2}, &x));
    EXPECT_EQ(x, T{0});
}

} // namespace
