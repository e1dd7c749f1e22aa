/*
 * Compares the output of sha256 and sha256Hex for two short inputs with fixed texts of 64
 * lower-case hexadecimal digits.
 */
#include "shared/digest.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

TEST(Digest, Sha256HexIsTheKnownLowerCaseForm)
{
    EXPECT_EQ(sha256Hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
} // namespace qb
