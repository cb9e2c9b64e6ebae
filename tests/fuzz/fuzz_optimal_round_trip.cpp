// Fuzz target: the optimal parser against both decoders. The first byte picks the settings
// (0..127: the default, for level-9 readers; otherwise the whole format with a window of
// 1 KiB to 16 MiB; bit 6: the smallest segments, so that inputs cross segment boundaries),
// the rest is the input. Every block it writes must expand with the fast and the plain
// reference decoder to the input, and be the same when the segments are parsed in reverse
// order; the default's blocks must keep to what level-9 blocks use; and the packer behind
// --optimal is never larger than level 9.

#include "transforms/block_compressor.h"
#include "transforms/optimal_parser.h"
#include "transforms/packed_block.h"

#include "tests/transforms/reference_decoder.h"
#include "tests/transforms/token_trace.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

void expandsToInput(const std::vector<uint8_t>& block, const std::vector<uint8_t>& input) {
    std::vector<uint8_t> out(input.size());
    if (kelp::unpackBlockBounded(block.data(), block.size(), out.data(), out.size()) !=
            static_cast<int32_t>(input.size()) ||
        out != input)
        std::abort();
    out.assign(out.size(), 0);
    if (kelp::reference::unpackBlockBounded(block.data(), block.size(), out.data(), out.size()) !=
            static_cast<int32_t>(input.size()) ||
        out != input)
        std::abort();
}

// Token kinds, widths and distances as level 9 writes them.
void keepsToLevel9(const std::vector<uint8_t>& block) {
    const kelp::test::Trace trace = kelp::test::traceTokens(block);
    if (!trace.complete || trace.tokens.front().kind != kelp::test::TokenKind::LITERAL_MODE)
        std::abort();
    uint64_t width = kelp::OFFSET_WIDTH_INITIAL, bitsBefore = 0;
    for (const kelp::test::Token& token : trace.tokens) {
        if (token.kind == kelp::test::TokenKind::OFFSET_WIDTH) {
            if (token.bitEnd - bitsBefore != 16 || token.value <= width || token.value > 10 ||
                (token.value == 9 && token.position <= 49152) ||
                (token.value == 10 && token.position <= 65536))
                std::abort();
            width = token.value;
        }
        if (token.kind == kelp::test::TokenKind::MATCH && token.value >= 65536) std::abort();
        bitsBefore = token.bitEnd;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    kelp::OptimalSettings settings;
    if (data[0] >= 128) {
        settings.wholeFormat = true;
        settings.window =
            std::min<uint32_t>(kelp::OPTIMAL_WINDOW_LARGEST, uint32_t{1024} << (data[0] % 15));
    }
    if (data[0] & 0x40) settings.segment = kelp::OPTIMAL_SEGMENT_SMALLEST;
    const std::vector<uint8_t> input(data + 1, data + size);
    const auto length = static_cast<uint32_t>(input.size());

    // Exactly the room the packers are promised, so that any write past it is seen.
    std::vector<uint8_t> block(input.size() + 8);
    kelp::OptimalParser parser;
    const int32_t parsed = parser.pack(input.data(), block.data(), length, settings);
    if (parsed > 0) {
        if (static_cast<uint32_t>(parsed) > length) std::abort();
        block.resize(static_cast<size_t>(parsed));
        expandsToInput(block, input);
        if (!settings.wholeFormat) keepsToLevel9(block);
    }
    std::vector<uint8_t> reversed(input.size() + 8);
    const auto backwards = [](size_t count, const std::function<void(size_t)>& parse) {
        for (size_t i = count; i-- > 0;)
            parse(i);
    };
    const int32_t again =
        parser.pack(input.data(), reversed.data(), length, settings, {}, backwards);
    if (again != parsed) std::abort();
    reversed.resize(static_cast<size_t>(parsed > 0 ? parsed : 0));
    if (parsed > 0 && reversed != block) std::abort();

    std::vector<uint8_t> best(input.size() + 8), level9(input.size() + 8);
    kelp::OptimalCompressor compressor;
    const int32_t packed = compressor.pack(input.data(), best.data(), length, settings);
    const int32_t level9Size = kelp::packBlock(input.data(), level9.data(), length, 9);
    if (level9Size > 0 && (packed == 0 || packed > level9Size)) std::abort();
    if (packed > 0) {
        best.resize(static_cast<size_t>(packed));
        expandsToInput(best, input);
    }
    return 0;
}
