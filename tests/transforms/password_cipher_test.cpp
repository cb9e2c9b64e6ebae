#include "transforms/password_cipher.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace kelp {
namespace {

// The cipher XORs its stream into the buffer, so enciphering zeros leaves the bare keystream.
std::vector<uint8_t> keystream(std::string_view password, size_t length) {
    std::vector<uint8_t> bytes(length, 0);
    encipher(bytes.data(), static_cast<int32_t>(bytes.size()), password);
    return bytes;
}

std::vector<uint8_t> enciphered(std::string_view password, std::string_view text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    encipher(bytes.data(), static_cast<int32_t>(bytes.size()), password);
    return bytes;
}

TEST(PasswordCipher, MatchesPublishedRc4Vectors) {
    struct Vector {
        std::string_view key;
        std::string_view plaintext;
        std::vector<uint8_t> ciphertext;
    };
    const std::vector<Vector> vectors = {
        {"Key", "Plaintext", {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3}},
        {"Wiki", "pedia", {0x10, 0x21, 0xBF, 0x04, 0x20}},
        {"Secret",
         "Attack at dawn",
         {0x45, 0xA0, 0x1F, 0x64, 0x5F, 0xC3, 0x5B, 0x38, 0x35, 0x52, 0x54, 0x4B, 0x9B, 0xF5}},
    };
    for (const Vector& v : vectors) {
        EXPECT_EQ(enciphered(v.key, v.plaintext), v.ciphertext) << v.key;
    }
}

TEST(PasswordCipher, MatchesRfc6229KeystreamForFortyBitKey) {
    // Built from single characters because the key is five raw bytes, which are 40 bits, and not
    // text.
    const std::string key = {'\x01', '\x02', '\x03', '\x04', '\x05'};
    // Long enough to hold the 16 bytes at offset 4096. A fault in the running state that the first
    // bytes do not show would have spread by then.
    const std::vector<uint8_t> stream = keystream(key, 4096 + 16);
    const std::vector<uint8_t> first = {0xB2, 0x39, 0x63, 0x05, 0xF0, 0x3D, 0xC0, 0x27,
                                        0xCC, 0xC3, 0x52, 0x4A, 0x0A, 0x11, 0x18, 0xA8};
    const std::vector<uint8_t> at4096 = {0xFF, 0x25, 0xB5, 0x89, 0x95, 0x99, 0x67, 0x07,
                                         0xE5, 0x1F, 0xBD, 0xF0, 0x8B, 0x34, 0xD8, 0x75};
    EXPECT_EQ(std::vector<uint8_t>(stream.begin(), stream.begin() + 16), first);
    EXPECT_EQ(std::vector<uint8_t>(stream.begin() + 4096, stream.end()), at4096);
}

TEST(PasswordCipher, IsItsOwnInverseAndStartsAFreshKeystreamEachCall) {
    const std::string text = "some file contents\x01\x02\xFF";
    std::vector<uint8_t> bytes(text.begin(), text.end());
    encipher(bytes.data(), static_cast<int32_t>(bytes.size()), "hunter2");
    EXPECT_NE(bytes, std::vector<uint8_t>(text.begin(), text.end()));
    encipher(bytes.data(), static_cast<int32_t>(bytes.size()), "hunter2");
    EXPECT_EQ(bytes, std::vector<uint8_t>(text.begin(), text.end()));

    // Each call gives the published keystream of "Key" from its first byte, also after calls
    // with other passwords and lengths: no state is carried from one call to the next.
    const std::vector<uint8_t> keyStream = {0xEB, 0x9F, 0x77, 0x81, 0xB7,
                                            0x34, 0xCA, 0x72, 0xA7, 0x19};
    for (const std::string_view before : {"Key", "hunter2", "", "Wiki"}) {
        SCOPED_TRACE(before);
        keystream(before, 37);
        EXPECT_EQ(keystream("Key", keyStream.size()), keyStream);
        // And a piecewise cipher made after them starts from the first byte too.
        std::vector<uint8_t> pieces(keyStream.size(), 0);
        PasswordCipher cipher("Key");
        cipher.apply(pieces.data(), 3);
        cipher.apply(pieces.data() + 3, pieces.size() - 3);
        EXPECT_EQ(pieces, keyStream);
    }
}

TEST(PasswordCipher, KeyBytesFollowTheDescribedSchedule) {
    // Empty password: the keystream of a single zero key byte.
    EXPECT_EQ(keystream("", 32), keystream(std::string(1, '\0'), 32));
    // A character above 0x7F counts with its unsigned code, so it keys differently from
    // its sign-extended neighbours and repeats like any other key byte.
    EXPECT_EQ(keystream("\xE9", 32), keystream("\xE9\xE9\xE9\xE9", 32));
    // 0xE9 and 0x69 differ in the top bit alone, so a key cut to 7 bits would make these two
    // equal.
    EXPECT_NE(keystream("\xE9", 32), keystream("\x69", 32));
    // Only the first 256 characters count; the 256th still does (it takes part in the last
    // swap of the schedule, which a long enough keystream shows).
    const std::string longKey(256, 'k');
    // The tails differ in content and in length, and neither may have an effect.
    EXPECT_EQ(keystream(longKey + "tail", 512), keystream(longKey + "other tail", 512));
    EXPECT_NE(keystream(std::string(255, 'k') + "x", 512), keystream(longKey, 512));
}

// The keystream taken in pieces of any sizes is the one encipher applies to the whole.
TEST(PasswordCipher, PiecesGiveTheWholeBuffersKeystream) {
    std::vector<uint8_t> whole(5000);
    for (size_t n = 0; n < whole.size(); ++n)
        whole[n] = static_cast<uint8_t>(n * 7 + 3);
    std::vector<uint8_t> expected = whole;
    encipher(expected.data(), static_cast<int32_t>(expected.size()), "tide pool");
    for (size_t piece : {size_t(1), size_t(7), size_t(255), size_t(256), size_t(4096)}) {
        SCOPED_TRACE(piece);
        std::vector<uint8_t> bytes = whole;
        // A new object is needed for each piece size, since apply moves the keystream on and the
        // last round left it 5000 bytes in.
        PasswordCipher cipher("tide pool");
        for (size_t at = 0; at < bytes.size(); at += piece)
            cipher.apply(bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(bytes, expected);
    }
}

// The length is signed, so a negative one must be caught before it is used as an unsigned count,
// where -5 would become enormous.
TEST(PasswordCipher, NonPositiveLengthLeavesTheBufferAlone) {
    std::vector<uint8_t> bytes = {1, 2, 3};
    encipher(bytes.data(), 0, "key");
    encipher(bytes.data(), -5, "key");
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
}

} // namespace
} // namespace kelp
