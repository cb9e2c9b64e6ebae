#include "transforms/segment_splice.h"

#include "transforms/ordered_runner.h"

#include <atomic>
#include <memory>
#include <new>

namespace kelp {
namespace {

constexpr uint32_t STEP_FIELD_BITS = 16; // distances and lengths stay below 65536
constexpr uint32_t CANCEL_CHECK_STEPS = 4096;

// One parse's steps, 4 bytes each (length above, distance below, distance 0 for a coded
// byte). The array is sized for one step per byte but not written ahead, so only the pages
// the steps fill are ever touched.
struct StepRecord {
    uint32_t start = 0; // position of the first step
    uint32_t end = 0;   // position after the last
    ParseState entry;   // before the first step
    ParseState exit;    // after the last
    std::unique_ptr<uint32_t[]> steps;
    size_t count = 0;
    bool complete = false; // parsed up to where it was asked to; else it holds nothing

    Step at(size_t index) const {
        const uint32_t packed = steps[index];
        return {packed & ((1u << STEP_FIELD_BITS) - 1), packed >> STEP_FIELD_BITS};
    }
    void release() {
        steps.reset();
        count = 0;
        complete = false;
    }
};

struct Geometry {
    const uint8_t* source;
    uint32_t length;
    uint32_t window;
    MatchFinder::Layout layout;
};

// A point between two steps of a record, with the part of the state that decides every later
// step: a held candidate is the search at this position in this state, so it follows.
struct Boundary {
    const StepRecord* record = nullptr;
    size_t index = 0;
    uint32_t position = 0;
    uint32_t lastDistance = 0;
    bool holding = false;

    static Boundary startOf(const StepRecord& record) {
        return {&record, 0, record.start, record.entry.lastDistance, record.entry.holding};
    }
    bool atEnd() const { return index == record->count; }
    bool sameAs(const Boundary& other) const {
        return position == other.position && lastDistance == other.lastDistance &&
               holding == other.holding;
    }
    void advance(const Geometry& g) {
        const Step step = record->at(index++);
        if (step.distance != 0) {
            lastDistance = step.distance;
            holding = false;
        } else if (greedy::limitAt(position, g.length, g.window) >= greedy::SEARCH_LIMIT_SMALLEST) {
            holding = true; // near the end single bytes leave the state alone
        }
        position += step.length;
    }
    // Moves up to `p` and answers whether it stands there in `state`.
    bool meetsAt(const Geometry& g, uint32_t p, const ParseState& state) {
        while (!atEnd() && position < p)
            advance(g);
        return position == p && lastDistance == state.lastDistance && holding == state.holding;
    }
};

// Walks both records forward, the one behind first, to the first boundary they share.
bool meet(const Geometry& g, Boundary& a, Boundary& b) {
    for (;;) {
        if (a.sameAs(b)) return true;
        if (a.position <= b.position) {
            if (a.atEnd()) return false;
            a.advance(g);
        } else {
            if (b.atEnd()) return false;
            b.advance(g);
        }
    }
}

enum class ParseEnd { REACHED, MET, FAILED };

// Parses from `from` in `state` until a step ends at or past `stop`, or until it stands where
// `target` (if any) stands in the same state; `target` is then left at that boundary.
ParseEnd parseSteps(const Geometry& g, FinderMemory& memory, uint32_t from, const ParseState& state,
                    uint32_t stop, StepRecord& record, Boundary* target,
                    const std::atomic<bool>& cancel) {
    record.release();
    record.start = from;
    record.end = from;
    record.entry = state;
    record.exit = state;
    // A parse that went on past its end with a long match may already stand past `stop`.
    if (stop < from) stop = from;
    record.steps.reset(new (std::nothrow) uint32_t[size_t{stop - from} + 1]);
    FinderMemory::Areas areas{};
    if (!record.steps || !memory.reserve(g.layout, areas)) return ParseEnd::FAILED;

    StepParser parser(g.source, g.length, g.window, g.layout, areas);
    parser.enter(from);
    parser.resume(state);
    uint32_t p = from;
    bool met = false;
    for (;;) {
        if (target != nullptr && target->meetsAt(g, p, parser.state())) {
            met = true;
            break;
        }
        if (p >= stop) break;
        if ((record.count % CANCEL_CHECK_STEPS) == 0 && cancel.load(std::memory_order_relaxed))
            return ParseEnd::FAILED;
        const uint32_t limit = greedy::limitAt(p, g.length, g.window);
        const Step step = limit < greedy::SEARCH_LIMIT_SMALLEST ? Step{} : parser.step(p, limit);
        record.steps[record.count++] = step.length << STEP_FIELD_BITS | step.distance;
        parser.stepped(p, step.length);
        p += step.length;
    }
    record.end = p;
    record.exit = parser.state();
    record.complete = true;
    return met ? ParseEnd::MET : ParseEnd::REACHED;
}

// Segments of at most the size asked for, as many as a whole number of rounds over the jobs
// takes: a last round with few segments would leave most threads idle.
uint32_t evenSegments(uint32_t length, const SegmentSettings& settings) {
    const uint64_t round = uint64_t{settings.jobs} * settings.segmentBytes;
    const uint64_t segments = (length + round - 1) / round * settings.jobs;
    return static_cast<uint32_t>((length + segments - 1) / segments);
}

// Without a runner of the caller's, each segment is parsed on the calling thread when it is
// awaited: the splice's steps and bytes, on one thread.
class InlineRunner final : public OrderedRunner {
  public:
    unsigned start(unsigned, size_t count, size_t, Work work) override {
        work_ = std::move(work);
        count_ = count;
        return 1;
    }
    void await(size_t n) override {
        while (next_ <= n && next_ < count_)
            work_(next_++, 0);
    }
    void release(size_t) override {}
    void stop() override { next_ = count_; }

  private:
    Work work_;
    size_t count_ = 0, next_ = 0;
};

class SegmentedPack {
  public:
    SegmentedPack(const Geometry& geometry, uint8_t* destination, PackProgress progress,
                  const SegmentSettings& settings, FinderMemory& memory, OrderedRunner& runner,
                  SpliceReport* report)
        : g_(geometry), progress_(progress), settings_(settings), memory_(memory), runner_(runner),
          report_(report), emitter_(g_.source, g_.length, g_.window, destination),
          segmentBytes_(evenSegments(g_.length, settings)),
          segments_((g_.length + segmentBytes_ - 1) / segmentBytes_),
          slots_(new (std::nothrow) Slot[segments_]),
          workerMemory_(new (std::nothrow) FinderMemory[settings.jobs]),
          inFlight_(size_t{settings.jobs} + 2) {}

    ~SegmentedPack() { stop(); }

    bool ready() const { return slots_ != nullptr && workerMemory_ != nullptr; }
    unsigned start();
    int32_t run(uint32_t checksum);

  private:
    struct Slot {
        StepRecord record; // written by its worker, read once the runner has it done
    };

    uint32_t segmentStart(size_t k) const {
        return k == 0 ? 1 : static_cast<uint32_t>(k * segmentBytes_);
    }
    // Where segment k's parse stops: past the next segment's start by the overrun.
    uint32_t segmentStop(size_t k) const {
        if (k + 1 >= segments_) return g_.length;
        const uint64_t stop = uint64_t{segmentStart(k + 1)} + settings_.overrunBytes;
        return stop < g_.length ? static_cast<uint32_t>(stop) : g_.length;
    }

    void parse(size_t k, FinderMemory& memory);
    void stop();
    const StepRecord& awaitSegment(size_t k);
    void finishedWith(size_t k);
    bool emit(const StepRecord& record, size_t from, size_t to);
    bool report(uint32_t consumed) {
        if (progress_.report == nullptr) return true;
        return progress_.report(progress_.context, static_cast<int32_t>(consumed),
                                static_cast<int32_t>(emitter_.produced())) != 0;
    }

    Geometry g_;
    PackProgress progress_;
    SegmentSettings settings_;
    FinderMemory& memory_;
    OrderedRunner& runner_;
    SpliceReport* report_;
    StepEmitter emitter_;
    uint32_t segmentBytes_;
    size_t segments_;
    std::unique_ptr<Slot[]> slots_;
    std::unique_ptr<FinderMemory[]> workerMemory_; // one per worker of the runner
    size_t inFlight_;                              // segments taken and not yet done with, at most
    std::atomic<bool> cancel_{false};
};

unsigned SegmentedPack::start() {
    return runner_.start(settings_.jobs, segments_, inFlight_,
                         [this](size_t k, unsigned worker) { parse(k, workerMemory_[worker]); });
}

void SegmentedPack::stop() {
    cancel_.store(true);
    runner_.stop();
}

// A parse that fails (no memory) leaves an empty record: the calling thread then parses that
// stretch itself.
void SegmentedPack::parse(size_t k, FinderMemory& memory) {
    parseSteps(g_, memory, segmentStart(k), ParseState{}, segmentStop(k), slots_[k].record, nullptr,
               cancel_);
}

const StepRecord& SegmentedPack::awaitSegment(size_t k) {
    runner_.await(k);
    return slots_[k].record;
}

void SegmentedPack::finishedWith(size_t k) {
    slots_[k].record.release();
    runner_.release(k);
}

// Emits steps [from, to) of `record`, with the one-thread coder's failures: the output
// passing the input ends the call.
bool SegmentedPack::emit(const StepRecord& record, size_t from, size_t to) {
    uint32_t p = record.start;
    for (size_t n = 0; n < from; ++n)
        p += record.at(n).length;
    for (size_t n = from; n < to; ++n) {
        const Step step = record.at(n);
        emitter_.emit(p, greedy::limitAt(p, g_.length, g_.window), step);
        if (emitter_.failed() || emitter_.produced() > g_.length) return false;
        p += step.length;
    }
    return true;
}

int32_t SegmentedPack::run(uint32_t checksum) {
    if (report_ != nullptr) report_->segments = static_cast<uint32_t>(segments_);
    emitter_.begin(checksum);
    if (emitter_.failed()) return 0;

    // `exact` holds the steps of the one-thread parse from `exact.index` on; those before
    // it are emitted. Parses of the calling thread go into two records, in turn.
    StepRecord own[2];
    unsigned ownNext = 0;
    size_t exactSlot = 0; // the slot whose record `exact` walks, or segments_ for an own one
    const StepRecord* first = &awaitSegment(0);
    if (!first->complete) {
        if (parseSteps(g_, memory_, 1, ParseState{}, segmentStop(0), own[ownNext], nullptr,
                       cancel_) == ParseEnd::FAILED) {
            return 0;
        }
        first = &own[ownNext];
        ownNext ^= 1;
        exactSlot = segments_;
    }
    Boundary exact = Boundary::startOf(*first);
    size_t emitted = 0;

    const auto leave = [&](size_t slot) {
        if (slot < segments_) finishedWith(slot);
    };

    for (size_t k = 1; k < segments_ && exact.record->end < g_.length; ++k) {
        const StepRecord& segment = awaitSegment(k);
        Boundary next = Boundary::startOf(segment);
        if (segment.complete && meet(g_, exact, next)) {
            if (!emit(*exact.record, emitted, exact.index)) return 0;
            leave(exactSlot);
            if (report_ != nullptr) report_->distances.push_back(next.position - segment.start);
            exact = next;
            emitted = next.index;
            exactSlot = k;
        } else if (!exact.atEnd()) {
            // This segment's parse ended before the exact one did (or holds nothing): the
            // exact one goes on to meet the next segment.
            if (report_ != nullptr) ++report_->neverMet;
            leave(k);
            continue;
        } else {
            // The exact parse ended before meeting: parse on from its end until it meets.
            if (!emit(*exact.record, emitted, exact.record->count)) return 0;
            StepRecord& onward = own[ownNext];
            ownNext ^= 1;
            next = Boundary::startOf(segment);
            Boundary* target = segment.complete ? &next : nullptr;
            const ParseEnd end = parseSteps(g_, memory_, exact.record->end, exact.record->exit,
                                            segmentStop(k), onward, target, cancel_);
            leave(exactSlot);
            if (end == ParseEnd::FAILED) return 0;
            if (end == ParseEnd::MET) {
                // Every step of the parse on lies before the meeting point.
                if (!emit(onward, 0, onward.count)) return 0;
                if (report_ != nullptr) {
                    report_->distances.push_back(next.position - segment.start);
                    ++report_->parsedOn;
                }
                exact = next;
                emitted = next.index;
                exactSlot = k;
            } else {
                if (report_ != nullptr) ++report_->neverMet;
                leave(k);
                exact = Boundary::startOf(onward);
                emitted = 0;
                exactSlot = segments_;
            }
        }
        if (!report(exact.position)) return 0;
    }

    if (!emit(*exact.record, emitted, exact.record->count)) return 0;
    if (exact.record->end < g_.length) {
        // Every later segment's parse ended before the exact one met it.
        StepRecord& rest = own[ownNext];
        if (parseSteps(g_, memory_, exact.record->end, exact.record->exit, g_.length, rest, nullptr,
                       cancel_) == ParseEnd::FAILED ||
            !emit(rest, 0, rest.count)) {
            return 0;
        }
    }
    stop();
    report(g_.length); // its answer no longer matters
    emitter_.end();
    if (emitter_.failed()) return 0;
    return static_cast<int32_t>(emitter_.produced());
}

} // namespace

std::optional<int32_t> packInSegments(const uint8_t* source, uint8_t* destination, uint32_t length,
                                      uint32_t window, uint32_t checksum, PackProgress progress,
                                      const SegmentSettings& settings, FinderMemory& memory,
                                      SpliceReport* report) {
    if (window > 1u << STEP_FIELD_BITS || settings.segmentBytes == 0 || settings.jobs == 0 ||
        length < 2) {
        return std::nullopt;
    }
    const Geometry geometry{source, length, window, MatchFinder::layoutFor(window)};
    InlineRunner onCaller;
    OrderedRunner& runner = settings.runner ? *settings.runner : onCaller;
    SegmentedPack pack(geometry, destination, progress, settings, memory, runner, report);
    if (!pack.ready() || pack.start() == 0) return std::nullopt;
    return pack.run(checksum);
}

} // namespace kelp
