#include "transforms/optimal_parser.h"

#include "transforms/bit_costs.h"
#include "transforms/packed_block.h"
#include "transforms/packed_block_codes.h"
#include "transforms/token_writer.h"
#include "transforms/tree_match_finder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

// How a block is parsed. The input is cut in segments (OptimalSettings::segment bytes, or the
// window if wider), each parsed on its own, so that they may be parsed at once: its finder
// is filled with the window before it, and its parse assumes no last distance, no literal
// mode and the first offset width. A segment is taken in stretches of STRETCH bytes; for each
// position of a stretch, in order:
//  1. the match finder inserts the position and lists the nearest match of each length it
//     can reach and a few farther ones it met (a match of NICE bytes or more is taken as
//     found, and the positions it covers are only inserted);
//  2. a forward shortest path: each position keeps up to STATES ways to reach it, the
//     cheapest for each last distance, since that is what a repeat match's cost depends on.
//     A match or repeat match of SETTLED bytes or more is taken outright from the cheapest
//     way (or the way whose repeat it is), and the positions it covers are only inserted.
//     Otherwise from each way: a literal, zero byte or one-byte copy, and a repeat match of
//     every length (past EVERY_LENGTH only the last length of each gamma size); from the
//     cheapest way (and to go on with a run): a literal block; from the cheapest way: the
//     nearest match of each length (short match or new-distance match), and the farther
//     matches at their whole length. Literals cost what a plan of literal modes from a
//     sample of the input says, and matches the offset width in force;
//  3. the literal modes along the path are chosen by a second shortest path over its
//     literals (wide, or narrow at one of 32 bases), and the offset width for the stretch by
//     the cost of its matches; the stretch's steps are kept.
// A stretch ends with the cheapest way into its last position; the next stretch starts from
// that state alone. The steps of all segments are written in order by one writer, which
// alone knows the literal mode, the offset width and the last distance in force.
//
// What the search leaves out: farther distances only at their whole length and only those
// the finder's walk met, STATES last distances per position, literal costs from a sample,
// one offset width per stretch, no match across a stretch's end, no repeat match before a
// segment's first match, and the other ways past a settled match.
//
// Memory, per workspace: the finder's tables (tree_match_finder.h), and for a stretch STATES
// ways of 16 bytes per position (4 MiB), the matches of one position, a byte of plan and a
// little for the path.

namespace kelp {
namespace {

constexpr uint32_t STRETCH = 32768;
constexpr unsigned STATES = 8;
constexpr uint32_t NICE = 192; // a match this long is taken as found
// A match this long settles the parse where it starts: the ways into the positions it
// covers would hardly ever pay, and following them costs most of the time on long copies.
constexpr uint32_t SETTLED = 96;
constexpr uint32_t TREE_DEPTH = 32; // nodes a finder walk visits at most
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

enum class Kind : uint8_t {
    LITERAL,
    ZERO_BYTE,
    ONE_BYTE_COPY,
    SHORT_MATCH,
    REPEAT,
    MATCH,
    BLOCK,
    // Only in a segment's steps: a literal mode (distance: the mode) and an offset width
    // (distance: the width) the segment's parse chose, which the writer takes where it can.
    MODE,
    WIDTH,
};

// Before a segment's first match its parse knows no last distance: no repeat match.
constexpr uint32_t DISTANCE_UNKNOWN = std::numeric_limits<uint32_t>::max();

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

// A token as a segment holds it for the writer: the position follows from the lengths
// before it; a run of literals (all in the mode in force) is one step.
struct Step {
    uint32_t distance;
    uint16_t length;
    Kind kind;
    uint8_t unused = 0;
};
static_assert(sizeof(Step) == 8);
static_assert(MATCH_LONGEST <= 0xFFFF && REPEAT_SCAN <= 0xFFFF);

} // namespace

struct OptimalParser::Segment {
    uint32_t start = 0, end = 0;
    std::vector<Step> steps;
    bool parsed = false;
};

struct OptimalParser::Workspace {
    TreeMatchFinder finder;
    std::vector<MatchCandidate> matches; // of the position in hand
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

    unsigned widthAt(uint32_t p) const { return p < widthFrom ? offsetWidth : stretchWidth; }

    void planFromSamples();
    void search();
    uint64_t tracePath();
    void chooseModes();
    void chooseWidth();
    void record(std::vector<Step>& steps);

    void arrive(uint32_t at, uint32_t cost, uint32_t lastDistance, uint8_t fromWay, Kind kind,
                uint32_t length, uint32_t copyDistance = 0);
    uint32_t singleByte(uint32_t p, Kind& kind, uint32_t& distance) const;
};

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
    if (count < STATES) {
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
    if (w.ways.size() < size_t(count + 1) * STATES) w.ways.resize(size_t(count + 1) * STATES);
    w.wayCount.assign(count + 1, 0);
    w.ways[0] = Way{0, lastDistance, 0, 0, Kind::LITERAL, 0};
    w.wayCount[0] = 1;
    uint32_t repeatCoveredUntil = 0;
    std::array<uint32_t, STATES> repeatLength{};

    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t p = start + i;
        const uint32_t longestHere = std::min(length - p, MATCH_LONGEST);
        w.matches.clear();
        uint32_t found = 0;
        if (p < coveredUntil) {
            w.finder.skip(p, std::min(longestHere, NICE), NICE, TREE_DEPTH);
        } else {
            found = w.finder.search(p, longestHere, NICE, TREE_DEPTH, w.matches);
            if (found >= NICE) coveredUntil = p + found;
        }
        const unsigned n = w.wayCount[i];
        if (n == 0) continue; // inside a settled match
        const Way* const ways = &w.ways[size_t(i) * STATES];
        const uint32_t room = count - i;

        unsigned cheapest = 0;
        for (unsigned k = 1; k < n; ++k)
            if (ways[k].cost < ways[cheapest].cost) cheapest = k;

        // Repeat lengths, from every way with its own last distance. Inside a long repeat
        // match the positions are not followed again: a run would cost its length squared.
        unsigned bestRepeat = 0;
        repeatLength.fill(0);
        if (room >= 2 && p >= repeatCoveredUntil) {
            for (unsigned k = 0; k < n; ++k) {
                const uint32_t r = ways[k].lastDistance;
                if (r > p) continue;
                const uint32_t limit = std::min(room, REPEAT_SCAN);
                uint32_t same = 0;
                while (same < limit && source[p + same] == source[p + same - r])
                    ++same;
                repeatLength[k] = same;
                if (same > repeatLength[bestRepeat]) bestRepeat = k;
            }
        }

        // A match this long settles the parse: it is taken from here, and the positions it
        // covers are only inserted, as the ways into them would hardly ever pay.
        const uint32_t nearestLongest = std::min(found, room);
        if (std::max(nearestLongest, repeatLength[bestRepeat]) >= SETTLED) {
            const unsigned width = widthAt(p);
            uint32_t take = 0, cost = 0, distance = 0;
            uint8_t from = 0;
            Kind kind = Kind::REPEAT;
            if (repeatLength[bestRepeat] >= nearestLongest) {
                take = repeatLength[bestRepeat];
                from = uint8_t(bestRepeat);
                distance = ways[bestRepeat].lastDistance;
                cost = ways[bestRepeat].cost + bits::repeatMatch(take);
            } else {
                for (const MatchCandidate& m : w.matches) {
                    if (std::min(m.length, room) == nearestLongest) {
                        distance = m.distance;
                        break;
                    }
                }
                take = nearestLongest;
                from = uint8_t(cheapest);
                kind = Kind::MATCH;
                cost = ways[cheapest].cost + bits::match(distance, take, width);
            }
            for (uint32_t j = i + 1; j <= i + take; ++j)
                w.wayCount[j] = 0;
            arrive(i + take, cost, distance, from, kind, take);
            for (uint32_t j = 1; j < take; ++j) {
                const uint32_t q = p + j;
                w.finder.skip(q, std::min({length - q, MATCH_LONGEST, NICE}), NICE, TREE_DEPTH);
            }
            if (coveredUntil < p + take) coveredUntil = p + take;
            i += take - 1;
            continue;
        }

        Kind kind = Kind::LITERAL;
        uint32_t oneDistance = 0;
        const uint32_t one = singleByte(p, kind, oneDistance);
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

        for (unsigned k = 0; k < n; ++k) {
            const uint32_t same = repeatLength[k];
            if (same < 2) continue;
            const uint32_t r = ways[k].lastDistance;
            const uint32_t upTo = std::min(same, NICE);
            for (uint32_t m = 2; m <= upTo; m = nextLength(m, 0, upTo))
                arrive(i + m, ways[k].cost + bits::repeatMatch(m), r, uint8_t(k), Kind::REPEAT, m);
            if (same > NICE) {
                arrive(i + same, ways[k].cost + bits::repeatMatch(same), r, uint8_t(k),
                       Kind::REPEAT, same);
                repeatCoveredUntil = p + same;
            }
        }

        // New distances, from the cheapest way: every length of every match listed (none
        // inside a long match, where the finder did not search).
        const uint32_t base = ways[cheapest].cost;
        const unsigned width = widthAt(p);
        uint32_t shorter = 1;
        for (const MatchCandidate& match : w.matches) {
            const uint32_t d = match.distance;
            const uint32_t longest = std::min(match.length, room);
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
uint64_t Parse::tracePath() {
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
    return last[k].cost;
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

// Appends the path to the segment's steps and carries the stretch's state on to the next one.
void Parse::record(std::vector<Step>& steps) {
    size_t literal = 0;
    const auto add = [&](Kind kind, uint32_t length, uint32_t distance) {
        steps.push_back({distance, uint16_t(length), kind});
    };
    for (const Token& token : w.path) {
        if (stretchWidth != offsetWidth && token.position >= widthFrom) {
            offsetWidth = stretchWidth;
            add(Kind::WIDTH, 0, offsetWidth);
        }
        switch (token.kind) {
        case Kind::LITERAL: {
            const unsigned wanted = w.literalModes[literal++];
            if (wanted != mode) {
                mode = wanted;
                add(Kind::MODE, 0, mode);
            }
            if (!steps.empty() && steps.back().kind == Kind::LITERAL &&
                steps.back().length < 0xFFFF)
                ++steps.back().length;
            else
                add(Kind::LITERAL, 1, 0);
            break;
        }
        case Kind::SHORT_MATCH:
        case Kind::MATCH:
            lastDistance = token.distance;
            add(token.kind, token.length, token.distance);
            break;
        default:
            add(token.kind, token.length, token.distance);
            break;
        }
    }
    // A width chosen for positions the path never started a token at stays unused.
    stretchWidth = offsetWidth;
    widthFrom = 0;
}

// Writes the segments' steps in order as one stream. The state a segment's parse assumed
// at its start (no last distance, no literal mode, the first offset width) may differ from
// the one the segments before it leave: a literal mode is written only where it changes, an
// offset width only before a match that uses it, and for level-9 readers only where it grows.
bool writeSteps(TokenWriter& out, const uint8_t* source, bool wholeFormat,
                const std::vector<OptimalParser::Segment>& segments) {
    unsigned mode = MODE_NONE, offsetWidth = OFFSET_WIDTH_INITIAL;
    unsigned wantedWidth = offsetWidth; // written before the next match that codes an offset
    // The block opens with a literal mode: the first the steps take, or the wide one.
    for (const auto& segment : segments) {
        for (const Step& step : segment.steps) {
            if (step.kind == Kind::MODE) {
                mode = step.distance;
                break;
            }
        }
        if (mode != MODE_NONE) break;
    }
    if (mode == MODE_NONE) mode = 0;
    out.literalMode(modeWidth(mode), modeBase(mode));

    uint32_t position = 0;
    for (const auto& segment : segments) {
        const uint8_t* blockStart = nullptr;
        uint32_t blocks = 0;
        const auto flushBlocks = [&] {
            if (blocks != 0) out.literalBlocks(blockStart, blocks);
            blocks = 0;
        };
        for (const Step& step : segment.steps) {
            if (step.kind == Kind::BLOCK) {
                if (blocks == 0) blockStart = source + position;
                ++blocks;
                position += step.length;
                continue;
            }
            flushBlocks();
            switch (step.kind) {
            case Kind::MODE:
                if (step.distance != mode) {
                    mode = step.distance;
                    out.literalMode(modeWidth(mode), modeBase(mode));
                }
                break;
            case Kind::WIDTH:
                wantedWidth = step.distance;
                break;
            case Kind::LITERAL:
                for (uint32_t n = 0; n < step.length; ++n)
                    out.literal(static_cast<uint8_t>(source[position + n] - modeBase(mode)),
                                modeWidth(mode));
                break;
            case Kind::ZERO_BYTE:
                out.zeroByte();
                break;
            case Kind::ONE_BYTE_COPY:
                out.oneByteCopy(step.distance);
                break;
            case Kind::SHORT_MATCH:
                out.shortMatch(step.distance, step.length);
                break;
            case Kind::REPEAT:
                out.repeatMatch(step.length);
                break;
            case Kind::MATCH:
                if (wantedWidth != offsetWidth && (wholeFormat || wantedWidth > offsetWidth)) {
                    offsetWidth = wantedWidth;
                    out.offsetWidth(offsetWidth);
                }
                out.match(step.distance, step.length, offsetWidth);
                break;
            case Kind::BLOCK:
                break;
            }
            position += step.length;
        }
        flushBlocks();
        if (out.failed()) return false;
    }
    return true;
}

} // namespace

OptimalParser::OptimalParser() = default;
OptimalParser::~OptimalParser() = default;

std::unique_ptr<OptimalParser::Workspace> OptimalParser::takeWorkspace() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!workspaces_.empty()) {
            std::unique_ptr<Workspace> w = std::move(workspaces_.back());
            workspaces_.pop_back();
            return w;
        }
    }
    return std::unique_ptr<Workspace>(new (std::nothrow) Workspace);
}

void OptimalParser::giveBack(std::unique_ptr<Workspace> workspace) {
    const std::lock_guard<std::mutex> lock(mutex_);
    try {
        workspaces_.push_back(std::move(workspace));
    } catch (const std::bad_alloc&) {
        // Not kept: the next parse makes another.
    }
}

int32_t OptimalParser::pack(const uint8_t* source, uint8_t* destination, uint32_t length,
                            const OptimalSettings& settings, PackProgress progress,
                            const RunSegments& run) {
    if (source == nullptr || destination == nullptr || length == 0 ||
        length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) - 8)
        return 0;
    uint32_t window = std::clamp(settings.window, OPTIMAL_WINDOW_SMALLEST, OPTIMAL_WINDOW_LARGEST);
    if (!settings.wholeFormat) window = std::min(window, OPTIMAL_WINDOW_COMPATIBLE);
    window = std::min(window, length);
    if (window < 2) window = 2;
    // The cut depends on the input's length and the settings alone. A segment as wide as the
    // window keeps the history a segment's finder is filled with below its own length.
    const uint32_t segmentLength = std::max({settings.segment, OPTIMAL_SEGMENT_SMALLEST, window});
    const size_t count = (size_t(length) + segmentLength - 1) / segmentLength;

    std::vector<Segment> segments;
    try {
        segments.resize(count);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (size_t k = 0; k < count; ++k) {
        segments[k].start = static_cast<uint32_t>(k * segmentLength);
        segments[k].end = static_cast<uint32_t>(std::min<size_t>(length, (k + 1) * segmentLength));
    }

    // Progress from the parses, one report at a time; a cancel stops the parses still going.
    std::mutex reportMutex;
    std::atomic<bool> cancelled{false};
    uint64_t consumed = 0, estimated = 0;
    const auto report = [&](uint32_t bytes, uint64_t bits) {
        if (progress.report == nullptr) return !cancelled.load(std::memory_order_relaxed);
        const std::lock_guard<std::mutex> lock(reportMutex);
        consumed += bytes;
        estimated += bits / 8;
        if (cancelled.load(std::memory_order_relaxed)) return false;
        const auto produced = static_cast<int32_t>(std::min<uint64_t>(estimated, length));
        if (progress.report(progress.context, static_cast<int32_t>(consumed), produced) == 0)
            cancelled.store(true, std::memory_order_relaxed);
        return !cancelled.load(std::memory_order_relaxed);
    };

    const auto parseSegment = [&](size_t k) {
        Segment& segment = segments[k];
        std::unique_ptr<Workspace> workspace = takeWorkspace();
        if (!workspace) return;
        try {
            Workspace& w = *workspace;
            if (!w.finder.reset(source, length, window)) {
                giveBack(std::move(workspace));
                return;
            }
            // The history a match may reach back to, as the finder would hold it.
            const uint32_t historyFrom = segment.start >= window ? segment.start - window : 0;
            for (uint32_t q = historyFrom; q < segment.start; ++q)
                w.finder.skip(q, std::min({length - q, MATCH_LONGEST, NICE}), NICE, TREE_DEPTH);
            Parse parse{source, length, window, settings.wholeFormat, w};
            parse.coveredUntil = segment.start;
            // Filled here and moved in at the end: the segments lie side by side, and other
            // threads write theirs. A token per 6 bytes is about what text takes.
            std::vector<Step> steps;
            steps.reserve((segment.end - segment.start) / 6 + 16);
            if (k != 0) {
                parse.lastDistance = DISTANCE_UNKNOWN;
                if (settings.wholeFormat) steps.push_back({OFFSET_WIDTH_INITIAL, 0, Kind::WIDTH});
            }
            for (uint32_t start = segment.start; start < segment.end; start += STRETCH) {
                parse.start = start;
                parse.end = std::min(segment.end, start + STRETCH);
                parse.planFromSamples();
                parse.stretchWidth = parse.offsetWidth;
                parse.widthFrom = 0;
                parse.search();
                const uint64_t bits = parse.tracePath();
                parse.chooseModes();
                parse.chooseWidth();
                parse.record(steps);
                if (!report(parse.end - parse.start, bits)) break;
            }
            segment.steps = std::move(steps);
            segment.parsed = !cancelled.load(std::memory_order_relaxed);
        } catch (const std::bad_alloc&) {
            segment.parsed = false;
        }
        giveBack(std::move(workspace));
    };
    try {
        // Made into the runner's function type here, which may take memory.
        if (run)
            run(count, parseSegment);
        else
            runSegmentsInOrder(count, parseSegment);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (cancelled.load()) return 0;
    for (const Segment& segment : segments)
        if (!segment.parsed) return 0;

    TokenWriter out(destination, packDestinationSize(length));
    out.header(length, blockChecksum(source, length));
    if (!writeSteps(out, source, settings.wholeFormat, segments)) return 0;
    out.end();
    if (out.failed() || out.produced() > length) return 0;
    return static_cast<int32_t>(out.produced());
}

int32_t OptimalCompressor::pack(const uint8_t* source, uint8_t* destination, uint32_t length,
                                const OptimalSettings& settings, PackProgress progress,
                                const RunSegments& run) {
    if (source == nullptr || destination == nullptr || length == 0) return 0;
    try {
        if (spare_.size() < packDestinationSize(length)) {
            spare_.clear();
            spare_.shrink_to_fit();
            spare_.resize(packDestinationSize(length));
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // Level 9 runs as one more task beside the segments, into the spare buffer; it only asks
    // whether the parse was cancelled, since the report is the parse's.
    struct Shared {
        PackProgress outer;
        std::atomic<bool> cancelled{false};
        static int32_t report(void* context, int32_t consumed, int32_t produced) {
            auto& self = *static_cast<Shared*>(context);
            if (self.outer.report(self.outer.context, consumed, produced) == 0)
                self.cancelled.store(true, std::memory_order_relaxed);
            return self.cancelled.load(std::memory_order_relaxed) ? 0 : 1;
        }
        static int32_t level9Report(void* context, int32_t, int32_t) {
            return static_cast<Shared*>(context)->cancelled.load(std::memory_order_relaxed) ? 0 : 1;
        }
    } shared{progress};
    int32_t level9 = 0;
    const auto packLevel9 = [&] {
        level9 = level9_.pack(source, spare_.data(), length, 9,
                              progress.report ? PackProgress{Shared::level9Report, &shared}
                                              : PackProgress{});
    };
    int32_t parsed = 0;
    try {
        const RunSegments withLevel9 = [&](size_t count, const std::function<void(size_t)>& parse) {
            const std::function<void(size_t)> task = [&](size_t i) {
                if (i == 0)
                    packLevel9();
                else
                    parse(i - 1);
            };
            if (run)
                run(count + 1, task);
            else
                runSegmentsInOrder(count + 1, task);
        };
        parsed = parser_.pack(
            source, destination, length, settings,
            progress.report ? PackProgress{Shared::report, &shared} : PackProgress{}, withLevel9);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (shared.cancelled.load()) return 0;
    if (parsed != 0 && (level9 == 0 || parsed <= level9)) return parsed;
    if (level9 == 0) return 0;
    std::memcpy(destination, spare_.data(), size_t(level9));
    return level9;
}

} // namespace kelp
