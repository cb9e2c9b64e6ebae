// Package layout, as this reader checks it:
//   u32 count | "Kelp\xA9Copper Fern Industries" CR LF |
//   count x { u8 kind | name CR LF | folder CR LF | u32 source | u32 stored | u32 offset |
//             u32 crc } |
//   data area: the stored bytes of every entry, in table order, nothing between or after.
// Integers are little-endian. Offsets count from the data area's first byte.

#include "core/package_reader.h"

#include "transforms/little_endian.h"
#include "transforms/packed_block.h"

#include <algorithm>
#include <cstring>

namespace kelp {

namespace {

// Sequential reads of the table through a small buffer.
class Cursor {
  public:
    explicit Cursor(PackageReader::Source& source) : source_(source) {}

    uint64_t position() const { return position_; }
    uint64_t left() const { return source_.size() - position_; }
    bool failed() const { return failed_; }

    bool byte(uint8_t& value) {
        if (next_ == filled_ && !refill()) return false;
        value = buffer_[next_++];
        ++position_;
        return true;
    }

    bool u32(uint32_t& value) {
        uint8_t bytes[4];
        for (uint8_t& b : bytes) {
            if (!byte(b)) return false;
        }
        value = loadLe32(bytes);
        return true;
    }

    enum class Line { OK, END, STRAY, LONG };
    // A text field up to its CR LF; a CR or LF on its own inside it is STRAY. A field with
    // more than `longest` bytes is LONG, found after reading no more of it than that: a
    // stream of junk must not become one line in memory.
    Line line(std::string& text, size_t longest) {
        text.clear();
        uint8_t b;
        for (;;) {
            if (!byte(b)) return Line::END;
            if (b == '\n') return Line::STRAY;
            if (b == '\r') break;
            if (text.size() == longest) return Line::LONG;
            text.push_back(static_cast<char>(b));
        }
        if (!byte(b)) return Line::END;
        return b == '\n' ? Line::OK : Line::STRAY;
    }

  private:
    bool refill() {
        if (failed_ || left() == 0) return false;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left(), sizeof buffer_));
        if (!source_.readAt(position_, buffer_, n)) {
            failed_ = true;
            return false;
        }
        next_ = 0;
        filled_ = n;
        return true;
    }

    PackageReader::Source& source_;
    uint64_t position_ = 0;
    uint8_t buffer_[64 * 1024];
    size_t next_ = 0;
    size_t filled_ = 0;
    bool failed_ = false;
};

// Smallest record: kind, two empty text lines, four integers; and every entry holds at
// least one byte of data.
constexpr uint64_t SMALLEST_ENTRY = 1 + 2 + 2 + 16 + 1;

bool problem(PackageProblem& out, PackageError error, std::string message) {
    out.error = error;
    out.message = std::move(message);
    return false;
}

std::string entryText(size_t i) {
    return "entry " + std::to_string(i);
}

// The longest name the file systems take, and the longest path the platform holds: PATH_MAX
// on Linux, the long-path form's 32,767 UTF-16 units on Windows, each less its terminating NUL.
constexpr size_t LONGEST_NAME = 255;
#ifdef _WIN32
constexpr size_t LONGEST_PATH = 32767 - 1;
#else
constexpr size_t LONGEST_PATH = 4096 - 1;
#endif

// A name or folder field is read no further than this: far past any path that pathProblem
// lets through (so its own words name the length), and small enough that junk costs little.
constexpr size_t LONGEST_FIELD = 1 << 20;

// Why an entry's folder and name cannot become a path, or empty. Names end at '\' and at
// '/', as they do when the entry is extracted.
std::string pathProblem(const std::string& folder, const std::string& name) {
    const size_t length = folder.size() + name.size();
    if (length > LONGEST_PATH)
        return "path of " + std::to_string(length) + " bytes, longer than " +
               std::to_string(LONGEST_PATH);
    size_t longest = 0;
    for (const std::string* text : {&folder, &name}) {
        size_t run = 0;
        for (char c : *text) {
            run = c == '\\' || c == '/' ? 0 : run + 1;
            longest = std::max(longest, run);
        }
    }
    if (longest > LONGEST_NAME)
        return "a name of " + std::to_string(longest) + " bytes on the path, longer than " +
               std::to_string(LONGEST_NAME);
    return {};
}

// The entry's path for a message: its start, when it is long, not cut inside a UTF-8
// sequence.
std::string shortPath(const std::string& folder, const std::string& name) {
    constexpr size_t SHOWN = 48;
    const std::string path = folder + name;
    if (path.size() <= SHOWN) return path;
    size_t cut = SHOWN;
    while (cut > 0 && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80)
        --cut;
    return path.substr(0, cut) + "...";
}

} // namespace

bool PackageReader::readTable(PackageProblem& out) {
    out = {};
    Cursor cursor(*source_);
    auto cut = [&](const std::string& where) {
        if (cursor.failed()) return problem(out, PackageError::READ_FAILED, "reading failed");
        return problem(out, PackageError::TRUNCATED, "truncated in " + where);
    };

    uint32_t count;
    if (!cursor.u32(count)) return cut("the entry count");
    std::string tag;
    switch (cursor.line(tag, PACKAGE_TAG.size())) {
    case Cursor::Line::END:
        if (cursor.failed()) return cut("the tag line");
        [[fallthrough]];
    case Cursor::Line::STRAY:
    case Cursor::Line::LONG:
        return problem(out, PackageError::BAD_TAG, std::string(describe(PackageError::BAD_TAG)));
    case Cursor::Line::OK:
        if (tag != PACKAGE_TAG)
            return problem(out, PackageError::BAD_TAG,
                           std::string(describe(PackageError::BAD_TAG)));
    }
    if (count > cursor.left() / SMALLEST_ENTRY)
        return problem(out, PackageError::COUNT_TOO_LARGE,
                       "entry count " + std::to_string(count) + " does not fit in " +
                           std::to_string(source_->size()) + " bytes");

    entries_.clear();
    entries_.reserve(count);
    uint64_t expectedOffset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        PackageEntry r;
        if (!cursor.byte(r.kind)) return cut(entryText(i) + " (storage kind)");
        if (r.kind != KIND_STORED && r.kind != KIND_PACKED)
            return problem(out, PackageError::BAD_KIND,
                           entryText(i) + ": unknown storage kind " + std::to_string(r.kind));
        for (std::string* field : {&r.name, &r.folder}) {
            const char* what = field == &r.name ? " (name)" : " (folder)";
            switch (cursor.line(*field, LONGEST_FIELD)) {
            case Cursor::Line::OK:
                break;
            case Cursor::Line::END:
                return cut(entryText(i) + what);
            case Cursor::Line::STRAY:
                return problem(out, PackageError::BAD_TEXT,
                               entryText(i) + what + ": stray CR or LF");
            case Cursor::Line::LONG:
                return problem(out, PackageError::PATH_TOO_LONG,
                               entryText(i) + what + ": longer than " +
                                   std::to_string(LONGEST_FIELD) + " bytes");
            }
        }
        if (const std::string why = pathProblem(r.folder, r.name); !why.empty())
            return problem(out, PackageError::PATH_TOO_LONG,
                           entryText(i) + " (" + shortPath(r.folder, r.name) + "): " + why);
        if (!cursor.u32(r.sourceSize) || !cursor.u32(r.storedSize) || !cursor.u32(r.offset) ||
            !cursor.u32(r.crc))
            return cut(entryText(i) + " (sizes, offset, CRC)");
        const bool sizesOk =
            r.storedSize > 0 && (r.kind == KIND_PACKED ? r.storedSize > BLOCK_HEADER_SIZE
                                                       : r.sourceSize == r.storedSize);
        if (!sizesOk)
            return problem(out, PackageError::BAD_SIZES,
                           entryText(i) + ": impossible sizes (original " +
                               std::to_string(r.sourceSize) + ", stored " +
                               std::to_string(r.storedSize) + ")");
        if (r.offset != expectedOffset)
            return problem(out, PackageError::BAD_OFFSET,
                           entryText(i) + ": data offset " + std::to_string(r.offset) +
                               ", expected " + std::to_string(expectedOffset));
        expectedOffset += r.storedSize;
        entries_.push_back(std::move(r));
    }
    dataStart_ = cursor.position();
    dataSize_ = source_->size() - dataStart_;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (uint64_t{entries_[i].offset} + entries_[i].storedSize > dataSize_)
            return problem(out, PackageError::OUTSIDE_DATA,
                           entryText(i) + " reaches past the end of the file (data area of " +
                               std::to_string(dataSize_) + " bytes)");
    }
    if (expectedOffset != dataSize_)
        return problem(out, PackageError::TRAILING_DATA,
                       std::to_string(dataSize_ - expectedOffset) + " bytes after the last entry");
    stored_.clear();
    stored_.reserve(entries_.size());
    for (const PackageEntry& e : entries_)
        stored_.push_back({e.folder, e.name, true});
    readNamesAuto();
    return true;
}

} // namespace kelp
