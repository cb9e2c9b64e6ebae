#pragma once
// Expanding a packed block in pieces, in memory bounded by the distances its copies take
// rather than by its size: the output goes through a buffer that holds the last `window`
// bytes and room for the next chunk, and the block is read through a small input buffer.
// Every input gets the answer unpackBlockBounded gives it (with a zero-filled destination of
// the block's expanded size): the same bytes, and failure for the same blocks.

#include "transforms/packed_block.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace kelp {

struct StreamState;

class BlockStream {
  public:
    // The block's bytes, read in order from its first. A block whose copies reach further
    // back than the buffer held is read again from its first byte (rewind), with a larger
    // buffer; blocks that kelp writes never need it, since the first window tried is the
    // largest distance of levels 0 to 9 and of --optimal, and --window blocks make the
    // buffer grow before it drops anything in all but contrived cases.
    class Input {
      public:
        virtual ~Input() = default;
        // Exactly count bytes, the next ones; false when they cannot be read.
        virtual bool read(uint8_t* to, size_t count) = 0;
        // The next read starts again at the block's first byte.
        virtual bool rewind() = 0;
    };

    enum class Step {
        PIECE,       // bytes for the caller
        END,         // the block ended: produced() bytes in all, its checksum held
        DAMAGED,     // what unpackBlockBounded answers 0 for
        READ_FAILED, // the input failed
        NO_MEMORY
    };

    // The output taken at a time while the window is small, and the first window.
    static constexpr size_t CHUNK = size_t{1} << 20;
    static constexpr size_t FIRST_WINDOW = size_t{1} << 16;

    // Reads `blockLength` bytes of block through `input`, which must outlive the stream.
    // Smaller chunks and first windows than the defaults are for tests (a window of at
    // least SMALLEST_WINDOW, which every short copy's distance fits).
    BlockStream(Input& input, uint64_t blockLength, size_t chunk = CHUNK,
                size_t firstWindow = FIRST_WINDOW);
    static constexpr size_t SMALLEST_WINDOW = 256;
    ~BlockStream();
    BlockStream(const BlockStream&) = delete;
    BlockStream& operator=(const BlockStream&) = delete;

    // Before the first call: where the whole output fits `capacity` bytes and the room the
    // first window takes, it is expanded straight into `destination`, and the one piece then
    // lies there. For a caller that keeps the whole output anyway.
    void setDestination(uint8_t* destination, size_t capacity) {
        destination_ = destination;
        destinationCapacity_ = capacity;
    }

    // Reads the block's header: PIECE when it is there (header() then gives it), otherwise
    // what next() answers from then on. next() calls it when it was not called.
    Step begin();

    // The next piece of the output, valid until the next call; PIECE with at least one
    // byte. Once it answers anything else it answers that again.
    Step next(const uint8_t*& piece, size_t& size);

    // The block's header once next() has been called, nothing when it has none.
    std::optional<BlockHeader> header() const { return header_; }
    // Output bytes handed over so far (at END: the block's answer).
    uint64_t produced() const { return handed_; }
    // The output bytes the buffer keeps behind the next piece.
    size_t window() const;

  private:
    Step fail(Step step);
    bool start();
    bool allocate(uint64_t window, bool keep);

    Input& input_;
    uint64_t blockLength_;
    size_t chunk_;
    size_t firstWindow_;
    std::unique_ptr<StreamState> state_;
    std::unique_ptr<uint8_t[]> buffer_;
    std::unique_ptr<uint8_t[]> inBuffer_;
    uint8_t* destination_ = nullptr;
    size_t destinationCapacity_ = 0;
    std::optional<BlockHeader> header_;
    uint64_t handed_ = 0;   // output bytes given to the caller
    bool started_ = false;
    std::optional<Step> final_;
    struct Checksum {
        uint32_t e = 0;
        uint8_t carry[4] = {};
        unsigned carried = 0;
        uint64_t fed = 0;
        void feed(const uint8_t* data, size_t length);
    } checksum_;
};

} // namespace kelp
