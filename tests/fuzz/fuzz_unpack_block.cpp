// Fuzz target: the bounded block decoder on arbitrary bytes. Whatever the bytes, it must stay
// inside the block and the destination; when it succeeds, the unbounded form (which trusts
// the block) must read the same stream and give the same bytes. The plain reference decoder
// must answer the same as the fast one on every input, and the same bytes on success. The
// watched form must answer the same but for a failing checksum, which it leaves to its
// watcher, and every byte it reports must be final. The streaming decoder, with pieces and a
// first window small enough that its buffer slides, grows and starts again on small blocks,
// must answer the same and give the same bytes.

#include "transforms/block_stream.h"
#include "transforms/packed_block.h"
#include "transforms/packed_block_watch.h"

#include "tests/transforms/reference_decoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
constexpr size_t CAPACITY_LARGEST = size_t{1} << 20;

class MemoryInput final : public kelp::BlockStream::Input {
  public:
    explicit MemoryInput(const std::vector<uint8_t>& block) : block_(block) {}
    bool read(uint8_t* to, size_t count) override {
        if (count > block_.size() - at_) return false;
        if (count) std::memcpy(to, block_.data() + at_, count);
        at_ += count;
        return true;
    }
    bool rewind() override {
        at_ = 0;
        return true;
    }

  private:
    const std::vector<uint8_t>& block_;
    size_t at_ = 0;
};

// The streamed answer as unpackBlockBounded gives it, and the bytes.
int32_t streamed(const std::vector<uint8_t>& block, size_t chunk, std::vector<uint8_t>& bytes) {
    MemoryInput input(block);
    kelp::BlockStream stream(input, block.size(), chunk, kelp::BlockStream::SMALLEST_WINDOW);
    for (;;) {
        const uint8_t* piece = nullptr;
        size_t size = 0;
        const kelp::BlockStream::Step step = stream.next(piece, size);
        if (step == kelp::BlockStream::Step::END) return static_cast<int32_t>(stream.produced());
        if (step != kelp::BlockStream::Step::PIECE) return 0;
        if (size == 0) std::abort();
        bytes.insert(bytes.end(), piece, piece + size);
    }
}

struct Watcher {
    const uint8_t* destination;
    std::vector<uint8_t> seen;
    kelp::BlockChecksum checksum;
    static bool report(void* context, size_t produced) {
        auto& w = *static_cast<Watcher*>(context);
        if (produced <= w.seen.size()) std::abort();
        w.seen.insert(w.seen.end(), w.destination + w.seen.size(), w.destination + produced);
        w.checksum.advance(w.destination, produced);
        return true;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that any read past the block is seen.
    const std::vector<uint8_t> block(data, data + size);
    const auto header = kelp::readBlockHeader(block.data(), block.size());
    if (!header) {
        uint8_t byte = 0;
        if (kelp::unpackBlockBounded(block.data(), block.size(), &byte, 1) != 0) std::abort();
        if (kelp::reference::unpackBlockBounded(block.data(), block.size(), &byte, 1) != 0) {
            std::abort();
        }
        return 0;
    }
    const size_t capacity =
        header->unpackedSize < CAPACITY_LARGEST ? header->unpackedSize : CAPACITY_LARGEST;
    std::vector<uint8_t> bounded(capacity);
    const int32_t result =
        kelp::unpackBlockBounded(block.data(), block.size(), bounded.data(), bounded.size());
    if (result < 0 || static_cast<size_t>(result) > capacity) std::abort();
    // Same filler in both destinations: the checksum covers bytes a short stream never writes.
    std::vector<uint8_t> plain(capacity);
    if (kelp::reference::unpackBlockBounded(block.data(), block.size(), plain.data(),
                                            plain.size()) != result) {
        std::abort();
    }

    if (header->unpackedSize <= capacity) { // a destination of the whole size: the same call
        std::vector<uint8_t> pieces;
        if (streamed(block, 1 + size % 1500, pieces) != result) std::abort();
        if (result != 0 && (pieces.size() != static_cast<size_t>(result) ||
                            std::memcmp(pieces.data(), bounded.data(), pieces.size()) != 0)) {
            std::abort();
        }
    }

    std::vector<uint8_t> watched(capacity);
    Watcher watcher{watched.data(), {}, {}};
    const size_t step = 1 + size % 97; // some inputs report after every token
    const int32_t watchedResult =
        kelp::unpackBlockWatched(block.data(), block.size(), watched.data(), watched.size(),
                                 {&Watcher::report, &watcher, step});
    if (watcher.seen.size() > capacity ||
        (!watcher.seen.empty() &&
         std::memcmp(watcher.seen.data(), watched.data(), watcher.seen.size()) != 0)) {
        std::abort();
    }
    if (result != 0) {
        if (watchedResult != result ||
            std::memcmp(watched.data(), bounded.data(), static_cast<size_t>(result)) != 0) {
            std::abort();
        }
        if (header->checksum != 0 &&
            watcher.checksum.finish(watched.data(), header->unpackedSize) != header->checksum) {
            std::abort();
        }
    } else if (watchedResult != 0 &&
               (header->checksum == 0 ||
                kelp::blockChecksum(watched.data(), header->unpackedSize) == header->checksum)) {
        std::abort(); // it failed for another reason than the checksum
    }

    if (result == 0) return 0;
    if (std::memcmp(bounded.data(), plain.data(), static_cast<size_t>(result)) != 0) std::abort();

    std::vector<uint8_t> unbounded(capacity);
    if (kelp::unpackBlock(block.data(), unbounded.data()) != result) std::abort();
    if (std::memcmp(bounded.data(), unbounded.data(), static_cast<size_t>(result)) != 0) {
        std::abort();
    }
    return 0;
}
