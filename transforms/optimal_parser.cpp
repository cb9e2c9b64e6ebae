#include "transforms/optimal_parser.h"

#include "transforms/bit_costs.h"
#include "transforms/packed_block.h"
#include "transforms/packed_block_codes.h"
#include "transforms/token_writer.h"
#include "transforms/tree_match_finder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

// How a block is parsed. The input is taken in stretches of STRETCH bytes; for each:
//  1. the match finder inserts every position and lists, per position, the nearest match of
//     each length it can reach and a few farther ones it met (a match of NICE bytes or more
//     is taken as found, and the positions it covers are only inserted);
//  2. a forward shortest path over the positions: each position keeps up to STATES ways to
//     reach it, the cheapest for each last distance, since that is what a repeat match's
//     cost depends on. From each way: a literal, zero byte or one-byte copy, and a repeat
//     match of every length (past EVERY_LENGTH only the last length of each gamma size);
//     from the cheapest way (and to go on with a run): a literal block; from the cheapest
//     way: the nearest match of each length (short match or new-distance match), and the
//     farther matches at their whole length. Literals cost what the plan of literal modes
//     says; a first search keeps one way per position, with the modes of a sample of the
//     input and the offset width in force;
//  3. the literal modes along that path are chosen by a second shortest path over its
//     literals (wide, or narrow at one of 32 bases), and the offset width for the stretch by
//     the cost of its matches; the path is searched again with those costs, the modes chosen
//     again for the path found, and the stretch is written.
// A stretch ends with the cheapest way into its last position; the next stretch starts from
// that state alone.
//
// What the search leaves out: farther distances only at their whole length and only those
// the finder's walk met, STATES last distances per position, literal costs taken from the
// plan of the first search's path, one offset width per stretch, and no match across a
// stretch's end (the next stretch goes on with a repeat match).
//
// Memory: the finder's tables (tree_match_finder.h), and for a stretch STATES ways of 16
// bytes and at most LISTED_MOST matches of 8 bytes per position (16 + 32 MiB at most,
// about 16 + 20 MiB on real data), a byte of plan and a little for the path.

namespace kelp {
namespace {

constexpr uint32_t STRETCH = 131072;
constexpr unsigned STATES = 8;
constexpr uint32_t NICE = 192;       // a match this long is taken as found
constexpr uint32_t TREE_DEPTH = 128; // nodes a finder walk visits at most
constexpr uint32_t MATCH_LONGEST = 65535;
constexpr uint32_t REPEAT_SCAN = 4096; // bytes a repeat match is followed at most
constexpr uint32_t NO_COST = std::numeric_limits<uint32_t>::max();
// The estimate for a literal that the planned mode cannot code: a wide literal and a switch.
constexpr uint32_t UNPLANNED_LITERAL =
    bits::literal(LITERAL_WIDTH_WIDE) + 2 * bits::literalMode(LITERAL_WIDTH_WIDE);

// Level 9's points: width 9 once a position passes 49,152, 10 once it passes 65,536.
constexpr uint32_t WIDTH_9_FROM = 0xC000u + 1;
constexpr uint32_t WIDTH_10_FROM = 0x10000u + 1;

// Literal modes: 0 is the wide mode, k = 1..32 the narrow mode with base 8 (k - 1).
constexpr unsigned MODES = 33;
constexpr unsigned MODE_NONE = MODES; // before the block's first literal mode
constexpr unsigned modeWidth(unsigned mode) {
    return mode == 0 ? LITERAL_WIDTH_WIDE : LITERAL_WIDTH_NARROW;
}
constexpr uint32_t modeBase(unsigned mode) {
    return mode == 0 ? 0 : 8 * (mode - 1);
}
constexpr bool modeCodes(unsigned mode, uint8_t byte) {
    return mode == 0 || static_cast<uint8_t>(byte - modeBase(mode)) < 1u << LITERAL_WIDTH_NARROW;
}

// The length after `length` worth trying for a copy whose coded length is length - bias:
// every one up to EVERY_LENGTH, then only the last of each gamma size (and `longest`), since
// the lengths between cost the same and reach less.
constexpr uint32_t EVERY_LENGTH = 16;
constexpr uint32_t nextLength(uint32_t length, uint32_t bias, uint32_t longest) {
    if (length < EVERY_LENGTH) return length + 1;
    const uint32_t coded = length + 1 - bias;
    const uint32_t last = bias + (uint32_t{2} << (std::bit_width(coded) - 1)) - 1;
    return last < longest ? last : longest == length ? length + 1 : longest;
}

enum class Kind : uint8_t { LITERAL, ZERO_BYTE, ONE_BYTE_COPY, SHORT_MATCH, REPEAT, MATCH, BLOCK };

// One way to reach a position.
struct Way {
    uint32_t cost;
    uint32_t lastDistance; // also the distance of the copy that led here, but a one-byte one
    uint32_t length;       // of the token that led here, from length bytes before
    uint8_t fromWay;
    Kind kind;
    uint8_t copyDistance; // of a one-byte copy
};
static_assert(sizeof(Way) == 16);

struct Token {
    uint32_t position; // in the input
    uint32_t length;
    uint32_t distance;
    Kind kind;
};

} // namespace

struct OptimalParser::Workspace {
    TreeMatchFinder finder;
    std::vector<MatchCandidate> matches; // of the stretch, position after position
    std::vector<uint32_t> matchStart;    // per position: its first entry in matches
    std::vector<Way> ways;               // STATES per position
    std::vector<uint8_t> wayCount;
    std::vector<uint8_t> plan; // per position: the literal mode planned
    std::vector<Token> path;
    std::vector<uint64_t> switched;    // per literal: a bit per mode that switched into it
    std::vector<uint8_t> bestBefore;   // per literal: the cheapest mode before it
    std::vector<uint8_t> literalModes; // per literal of the path: its mode
};

namespace {

struct Parse {
    const uint8_t* source;
    uint32_t length;
    uint32_t window;
    bool wholeFormat;
    OptimalParser::Workspace& w;

    // State carried from one stretch to the next.
    uint32_t lastDistance = LAST_DISTANCE_INITIAL;
    unsigned mode = MODE_NONE;
    unsigned offsetWidth = OFFSET_WIDTH_INITIAL;
    uint32_t coveredUntil = 0; // the finder only inserts positions below this

    // The stretch in hand, and its offset width from `widthFrom` on.
    uint32_t start = 0, end = 0;
    unsigned stretchWidth = OFFSET_WIDTH_INITIAL;
    uint32_t widthFrom = 0;
    unsigned stateLimit = STATES; // ways kept per position in the search in hand

    unsigned widthAt(uint32_t p) const { return p < widthFrom ? offsetWidth : stretchWidth; }

    void findMatches();
    void planFromSamples();
    void search();
    void tracePath();
    void chooseModes();
    void chooseWidth();
    bool write(TokenWriter& out, bool first);

    void arrive(uint32_t at, uint32_t cost, uint32_t lastDistance, uint8_t fromWay, Kind kind,
                uint32_t length, uint32_t copyDistance = 0);
    uint32_t singleByte(uint32_t p, Kind& kind, uint32_t& distance) const;
};

void Parse::findMatches() {
    const uint32_t count = end - start;
    w.matches.clear();
    w.matchStart.assign(count + 1, 0);
    for (uint32_t p = start; p < end; ++p) {
        w.matchStart[p - start] = static_cast<uint32_t>(w.matches.size());
        const uint32_t longest = std::min(length - p, MATCH_LONGEST);
        if (p < coveredUntil) {
            w.finder.skip(p, std::min(longest, NICE), NICE, TREE_DEPTH);
            continue;
        }
        const uint32_t found = w.finder.search(p, longest, NICE, TREE_DEPTH, w.matches);
        if (found >= NICE) coveredUntil = p + found;
    }
    w.matchStart[count] = static_cast<uint32_t>(w.matches.size());
}

// The first guess at the literal modes, before any path is known: per 1024 bytes, the
// narrow mode when all of them fit one base, else the wide one.
void Parse::planFromSamples() {
    const uint32_t count = end - start;
    w.plan.assign(count + 1, 0);
    for (uint32_t from = start; from < end; from += 1024) {
        const uint32_t to = std::min(end, from + 1024);
        const auto [lo, hi] = std::minmax_element(source + from, source + to);
        unsigned mode = 0;
        if (*hi - *lo < 128) {
            // The highest base at or below lo that still codes hi.
            mode = *lo / 8 + 1;
            if (!modeCodes(mode, *hi)) mode = 0;
        }
        std::fill(w.plan.begin() + (from - start), w.plan.begin() + (to - start), uint8_t(mode));
    }
}

void Parse::arrive(uint32_t at, uint32_t cost, uint32_t distanceAfter, uint8_t fromWay, Kind kind,
                   uint32_t tokenLength, uint32_t copyDistance) {
    Way* const ways = &w.ways[size_t(at) * STATES];
    uint8_t& count = w.wayCount[at];
    const Way way{cost, distanceAfter, tokenLength, fromWay, kind, uint8_t(copyDistance)};
    unsigned worst = 0;
    for (unsigned k = 0; k < count; ++k) {
        if (ways[k].lastDistance == distanceAfter) {
            if (cost < ways[k].cost) ways[k] = way;
            return;
        }
        if (ways[k].cost >= ways[worst].cost) worst = k;
    }
    if (count < stateLimit) {
        ways[count++] = way;
    } else if (cost < ways[worst].cost) {
        ways[worst] = way;
    }
}

// The cheapest one-byte token at p.
uint32_t Parse::singleByte(uint32_t p, Kind& kind, uint32_t& distance) const {
    const uint8_t byte = source[p];
    if (byte == 0) {
        kind = Kind::ZERO_BYTE;
        return bits::ZERO_BYTE;
    }
    const uint32_t reach = std::min({p, ONE_BYTE_COPY_LARGEST, window - 1});
    for (uint32_t d = 1; d <= reach; ++d) {
        if (source[p - d] == byte) {
            kind = Kind::ONE_BYTE_COPY;
            distance = d;
            return bits::ONE_BYTE_COPY;
        }
    }
    kind = Kind::LITERAL;
    const unsigned mode = w.plan[p - start];
    return modeCodes(mode, byte) ? bits::literal(modeWidth(mode)) : UNPLANNED_LITERAL;
}

void Parse::search() {
    const uint32_t count = end - start;
    w.ways.resize(size_t(count + 1) * STATES);
    w.wayCount.assign(count + 1, 0);
    w.ways[0] = Way{0, lastDistance, 0, 0, Kind::LITERAL, 0};
    w.wayCount[0] = 1;
    uint32_t repeatCoveredUntil = 0;

    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t p = start + i;
        const unsigned n = w.wayCount[i];
        const Way* const ways = &w.ways[size_t(i) * STATES];
        const uint32_t room = count - i;

        Kind kind = Kind::LITERAL;
        uint32_t oneDistance = 0;
        const uint32_t one = singleByte(p, kind, oneDistance);
        unsigned cheapest = 0;
        for (unsigned k = 1; k < n; ++k)
            if (ways[k].cost < ways[cheapest].cost) cheapest = k;
        for (unsigned k = 0; k < n; ++k) {
            arrive(i + 1, ways[k].cost + one, ways[k].lastDistance, uint8_t(k), kind, 1,
                   oneDistance);
            // A literal block leaves the last distance alone: worth it from the cheapest way, or
            // to go on with a run.
            if (room >= LITERAL_BLOCK_SIZE && (k == cheapest || ways[k].kind == Kind::BLOCK)) {
                const uint32_t block =
                    bits::LITERAL_BLOCK +
                    (ways[k].kind == Kind::BLOCK ? 0 : bits::LITERAL_BLOCK_RUN_START);
                arrive(i + LITERAL_BLOCK_SIZE, ways[k].cost + block, ways[k].lastDistance,
                       uint8_t(k), Kind::BLOCK, LITERAL_BLOCK_SIZE);
            }
        }
        if (room < 2) continue;

        // Repeat matches, from every way with its own last distance. Inside a long repeat
        // match the positions are not followed again: a run would cost its length squared.
        if (p >= repeatCoveredUntil) {
            for (unsigned k = 0; k < n; ++k) {
                const uint32_t r = ways[k].lastDistance;
                if (r > p) continue;
                const uint32_t limit = std::min(room, REPEAT_SCAN);
                uint32_t same = 0;
                while (same < limit && source[p + same] == source[p + same - r])
                    ++same;
                if (same < 2) continue;
                const uint32_t upTo = std::min(same, NICE);
                for (uint32_t m = 2; m <= upTo; m = nextLength(m, 0, upTo))
                    arrive(i + m, ways[k].cost + bits::repeatMatch(m), r, uint8_t(k), Kind::REPEAT,
                           m);
                if (same > NICE) {
                    arrive(i + same, ways[k].cost + bits::repeatMatch(same), r, uint8_t(k),
                           Kind::REPEAT, same);
                    repeatCoveredUntil = p + same;
                }
            }
        }

        // New distances, from the cheapest way: every length of every match listed (none
        // inside a long match, where the finder did not search).
        const uint32_t base = ways[cheapest].cost;
        const unsigned width = widthAt(p);
        uint32_t shorter = 1;
        for (uint32_t m = w.matchStart[i]; m < w.matchStart[i + 1]; ++m) {
            const uint32_t d = w.matches[m].distance;
            const uint32_t longest = std::min(w.matches[m].length, room);
            if (longest <= shorter) {
                // A farther choice: only its whole length, for the last distance it leaves.
                if (longest >= bits::shortestMatch(d) &&
                    (d > SHORT_DISTANCE_LARGEST || longest > SHORT_LENGTH_LARGEST))
                    arrive(i + longest, base + bits::match(d, longest, width), d, uint8_t(cheapest),
                           Kind::MATCH, longest);
                continue;
            }
            const uint32_t upTo = std::min(longest, NICE);
            const uint32_t bonus = lengthBonus(d);
            for (uint32_t len = shorter + 1; len <= upTo; len = nextLength(len, bonus, upTo)) {
                if (d <= SHORT_DISTANCE_LARGEST && len <= SHORT_LENGTH_LARGEST) {
                    arrive(i + len, base + bits::SHORT_MATCH, d, uint8_t(cheapest),
                           Kind::SHORT_MATCH, len);
                } else if (len >= bits::shortestMatch(d)) {
                    arrive(i + len, base + bits::match(d, len, width), d, uint8_t(cheapest),
                           Kind::MATCH, len);
                }
            }
            if (longest > NICE)
                arrive(i + longest, base + bits::match(d, longest, width), d, uint8_t(cheapest),
                       Kind::MATCH, longest);
            shorter = std::max(shorter, longest);
        }
    }
}

// The cheapest path into the stretch's end, as tokens in order; its last distance carries on.
void Parse::tracePath() {
    const uint32_t count = end - start;
    const Way* const last = &w.ways[size_t(count) * STATES];
    unsigned k = 0;
    for (unsigned j = 1; j < w.wayCount[count]; ++j)
        if (last[j].cost < last[k].cost) k = j;
    w.path.clear();
    for (uint32_t i = count; i > 0;) {
        const Way& way = w.ways[size_t(i) * STATES + k];
        const uint32_t from = i - way.length;
        const uint32_t distance =
            way.kind == Kind::ONE_BYTE_COPY ? way.copyDistance
            : way.kind == Kind::SHORT_MATCH || way.kind == Kind::REPEAT || way.kind == Kind::MATCH
                ? way.lastDistance
                : 0;
        w.path.push_back({start + from, way.length, distance, way.kind});
        i = from;
        k = way.fromWay;
    }
    std::reverse(w.path.begin(), w.path.end());
}

// The literal modes for the literals of the path: a shortest path over the modes, each
// literal coded in the mode in force, a switch costing its token. Fills literalModes and the
// plan the next search takes its literal costs from.
void Parse::chooseModes() {
    std::array<uint32_t, MODES> cost;
    cost.fill(NO_COST);
    if (mode != MODE_NONE) cost[mode] = 0;
    w.switched.clear();
    w.bestBefore.clear();
    for (const Token& token : w.path) {
        if (token.kind != Kind::LITERAL) continue;
        const uint8_t byte = source[token.position];
        unsigned best = 0;
        for (unsigned m = 1; m < MODES; ++m)
            if (cost[m] < cost[best]) best = m;
        const uint32_t before = cost[best] == NO_COST ? 0 : cost[best];
        uint64_t into = 0;
        for (unsigned m = 0; m < MODES; ++m) {
            if (!modeCodes(m, byte)) {
                cost[m] = NO_COST;
                continue;
            }
            const uint32_t switchTo = before + bits::literalMode(modeWidth(m));
            uint32_t c = cost[m];
            if (switchTo < c) {
                c = switchTo;
                into |= uint64_t{1} << m;
            }
            cost[m] = c + bits::literal(modeWidth(m));
        }
        w.switched.push_back(into);
        w.bestBefore.push_back(uint8_t(best));
    }

    const size_t literals = w.switched.size();
    w.literalModes.assign(literals, 0);
    unsigned m = 0;
    for (unsigned j = 1; j < MODES; ++j)
        if (cost[j] < cost[m]) m = j;
    for (size_t l = literals; l-- > 0;) {
        w.literalModes[l] = uint8_t(m);
        if (w.switched[l] >> m & 1u) m = w.bestBefore[l];
    }

    // Each position plans the mode of the next literal at or after it.
    const uint32_t count = end - start;
    w.plan.assign(count + 1, literals ? w.literalModes.back() : 0);
    size_t l = literals;
    unsigned next = literals ? w.literalModes.back() : 0;
    uint32_t i = count;
    for (size_t t = w.path.size(); t-- > 0;) {
        const Token& token = w.path[t];
        if (token.kind == Kind::LITERAL) next = w.literalModes[--l];
        for (; i > token.position - start; --i)
            w.plan[i - 1] = uint8_t(next);
    }
}

// The offset width for the stretch: the one that codes the path's matches in the fewest
// bits, its token included.
void Parse::chooseWidth() {
    std::array<unsigned, 31> candidates{};
    std::array<uint32_t, 31> from{};
    unsigned count = 0;
    if (wholeFormat) {
        for (unsigned width = 1; width <= OFFSET_WIDTH_LARGEST; ++width) {
            candidates[count] = width;
            from[count++] = start;
        }
    } else {
        for (unsigned width = offsetWidth; width <= 10; ++width) {
            const uint32_t point = width == 9 ? WIDTH_9_FROM : width == 10 ? WIDTH_10_FROM : 0;
            if (width != offsetWidth && point >= end) continue;
            candidates[count] = width;
            from[count++] = std::max(start, point);
        }
    }
    uint64_t bestCost = std::numeric_limits<uint64_t>::max();
    for (unsigned c = 0; c < count; ++c) {
        uint64_t total = candidates[c] == offsetWidth ? 0 : bits::offsetWidth(candidates[c]);
        for (const Token& token : w.path) {
            if (token.kind != Kind::MATCH) continue;
            const unsigned width = token.position < from[c] ? offsetWidth : candidates[c];
            total += bits::match(token.distance, token.length, width);
        }
        if (total < bestCost) {
            bestCost = total;
            stretchWidth = candidates[c];
            widthFrom = from[c];
        }
    }
}

// Writes the path; `first`: the stretch that opens the block, which starts with a literal
// mode. Carries the stretch's state on to the next one.
bool Parse::write(TokenWriter& out, bool first) {
    size_t literal = 0;
    if (first) {
        mode = w.literalModes.empty() ? 0 : w.literalModes.front();
        out.literalMode(modeWidth(mode), modeBase(mode));
    }
    const uint8_t* blockStart = nullptr;
    uint32_t blocks = 0;
    const auto flushBlocks = [&] {
        if (blocks != 0) out.literalBlocks(blockStart, blocks);
        blocks = 0;
    };
    for (const Token& token : w.path) {
        if (token.kind == Kind::BLOCK) {
            if (blocks == 0) blockStart = source + token.position;
            ++blocks;
            continue;
        }
        flushBlocks();
        if (stretchWidth != offsetWidth && token.position >= widthFrom) {
            offsetWidth = stretchWidth;
            out.offsetWidth(offsetWidth);
        }
        switch (token.kind) {
        case Kind::LITERAL: {
            const unsigned wanted = w.literalModes[literal++];
            if (wanted != mode) {
                mode = wanted;
                out.literalMode(modeWidth(mode), modeBase(mode));
            }
            out.literal(static_cast<uint8_t>(source[token.position] - modeBase(mode)),
                        modeWidth(mode));
            break;
        }
        case Kind::ZERO_BYTE:
            out.zeroByte();
            break;
        case Kind::ONE_BYTE_COPY:
            out.oneByteCopy(token.distance);
            break;
        case Kind::SHORT_MATCH:
            out.shortMatch(token.distance, token.length);
            lastDistance = token.distance;
            break;
        case Kind::REPEAT:
            out.repeatMatch(token.length);
            break;
        case Kind::MATCH:
            out.match(token.distance, token.length, offsetWidth);
            lastDistance = token.distance;
            break;
        case Kind::BLOCK:
            break;
        }
    }
    flushBlocks();
    // A width chosen for positions the path never started a token at stays unused.
    stretchWidth = offsetWidth;
    widthFrom = 0;
    return !out.failed();
}

} // namespace

OptimalParser::OptimalParser() = default;
OptimalParser::~OptimalParser() = default;

int32_t OptimalParser::pack(const uint8_t* source, uint8_t* destination, uint32_t length,
                            const OptimalSettings& settings, PackProgress progress) {
    if (source == nullptr || destination == nullptr || length == 0 ||
        length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) - 8)
        return 0;
    uint32_t window = std::clamp(settings.window, OPTIMAL_WINDOW_SMALLEST, OPTIMAL_WINDOW_LARGEST);
    if (!settings.wholeFormat) window = std::min(window, OPTIMAL_WINDOW_COMPATIBLE);
    window = std::min(window, length);
    if (window < 2) window = 2;
    try {
        if (!workspace_) workspace_ = std::make_unique<Workspace>();
        Workspace& w = *workspace_;
        if (!w.finder.reset(source, length, window)) return 0;
        TokenWriter out(destination, packDestinationSize(length));
        out.header(length, blockChecksum(source, length));
        Parse parse{source, length, window, settings.wholeFormat, w};
        for (uint32_t start = 0; start < length; start += STRETCH) {
            parse.start = start;
            parse.end = std::min(length, start + STRETCH);
            parse.findMatches();
            parse.planFromSamples();
            parse.stretchWidth = parse.offsetWidth;
            parse.widthFrom = 0;
            parse.stateLimit = 1; // a first look at the path, for the modes and the width
            parse.search();
            parse.tracePath();
            parse.chooseModes();
            parse.chooseWidth();
            parse.stateLimit = STATES;
            parse.search();
            parse.tracePath();
            parse.chooseModes();

            if (!parse.write(out, start == 0)) return 0;
            if (progress.report != nullptr &&
                progress.report(progress.context, static_cast<int32_t>(parse.end),
                                static_cast<int32_t>(out.produced())) == 0)
                return 0;
            if (out.produced() > length) return 0;
        }
        out.end();
        if (out.failed() || out.produced() > length) return 0;
        return static_cast<int32_t>(out.produced());
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int32_t OptimalCompressor::pack(const uint8_t* source, uint8_t* destination, uint32_t length,
                                const OptimalSettings& settings, PackProgress progress) {
    if (source == nullptr || destination == nullptr || length == 0) return 0;
    // Level 9 first, into the spare buffer, asked only whether to go on.
    struct CancelOnly {
        PackProgress outer;
        static int32_t report(void* context, int32_t, int32_t produced) {
            const auto& self = *static_cast<CancelOnly*>(context);
            return self.outer.report(self.outer.context, 0, produced);
        }
    } cancelOnly{progress};
    int32_t level9 = 0;
    try {
        if (spare_.size() < packDestinationSize(length)) {
            spare_.clear();
            spare_.shrink_to_fit();
            spare_.resize(packDestinationSize(length));
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    level9 = level9_.pack(source, spare_.data(), length, 9,
                          progress.report ? PackProgress{CancelOnly::report, &cancelOnly}
                                          : PackProgress{});
    const int32_t parsed = parser_.pack(source, destination, length, settings, progress);
    if (parsed != 0 && (level9 == 0 || parsed <= level9)) return parsed;
    if (level9 == 0) return 0;
    std::memcpy(destination, spare_.data(), size_t(level9));
    return level9;
}

} // namespace kelp
