#include "cli/pack_progress.h"

#include "cli/messages.h"
#include "cli/terminal.h"

#include <cstdio>
#include <string>

namespace kelp::cli {
namespace {

constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);
// The line stays within an 80-column terminal: the file name gives way first.
constexpr size_t LINE_WIDTH = 79;

} // namespace

std::string byteSize(uint64_t bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = double(bytes);
    size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    // Whole bytes take no decimals: 1023 gives "1023 B", while 1536 is divided once and gives "1.5
    // KiB".
    char text[32];
    std::snprintf(text, sizeof text, unit ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

std::string duration(double seconds) {
    // The negated test also catches NaN. 359999 seconds is 99:59:59, the longest time shown.
    if (!(seconds >= 0) || seconds > 359999) return "--:--";
    const auto whole = static_cast<long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

PackProgress::~PackProgress() {
    finish();
}

void PackProgress::finish() {
    // A second call does nothing, so the destructor may follow an explicit finish().
    if (!show_ || !anyDrawn_) return;
    anyDrawn_ = false;
    plan_ = nullptr;
    std::fprintf(line_, "\r%*s\r", static_cast<int>(LINE_WIDTH), "");
    std::fflush(line_);
}

void PackProgress::buildStarted(const BuildPlan& plan) {
    // The plan is borrowed, not copied: it must outlive the callbacks that read it.
    plan_ = &plan;
    total_ = done_ = 0;
    for (const CatalogueEntry& entry : plan.entries)
        if (entry.included) total_ += entry.size;
    start_ = now_();
    draw(true);
}

bool PackProgress::overallProgress(int32_t) {
    draw();
    return !interrupted();
}

void PackProgress::entryStarted(size_t index) {
    current_ = index;
    filePercent_ = 0;
    draw();
}

bool PackProgress::fileProgress(int32_t percent) {
    filePercent_ = percent;
    draw();
    return !interrupted();
}

bool PackProgress::entryFinished(const EntryResult& result) {
    if (plan_ && result.index < plan_->entries.size()) {
        const CatalogueEntry& entry = plan_->entries[result.index];
        done_ += entry.size;
        if (names_ && result.record) {
            if (show_ && anyDrawn_) std::fprintf(line_, "\r%*s\r", static_cast<int>(LINE_WIDTH), "");
            std::fprintf(names_, result.reused ? "%s (reused)\n" : "%s\n",
                         printable(entry.folder + entry.name).c_str());
            std::fflush(names_);
            anyDrawn_ = false;
        }
    }
    current_ = SIZE_MAX;
    filePercent_ = 0;
    draw();
    return !interrupted();
}

void PackProgress::draw(bool now) {
    if (!show_ || !plan_) return;
    const Clock::time_point at = now_();
    if (!now && anyDrawn_ && at - drawn_ < REDRAW_INTERVAL) return;
    drawn_ = at;
    anyDrawn_ = true;

    uint64_t done = done_;
    const bool packing = current_ < plan_->entries.size();
    if (packing) done += plan_->entries[current_].size * uint64_t(filePercent_) / 100;
    // Keeps the percentage within 100 and total_ - done, which is unsigned, from wrapping.
    if (done > total_) done = total_;
    const double seconds = std::chrono::duration<double>(at - start_).count();
    const double rate = seconds > 0 ? double(done) / seconds : 0.0;
    const int percent = total_ ? static_cast<int>(done * 100 / total_) : 0;

    std::string line =
        "kelp: " + std::to_string(percent) + "% " + byteSize(done) + " of " + byteSize(total_);
    if (seconds >= 1.0 && rate > 0) {
        line += ", " + byteSize(static_cast<uint64_t>(rate)) + "/s, ";
        line += duration(double(total_ - done) / rate) + " left";
    }
    if (packing) {
        const CatalogueEntry& entry = plan_->entries[current_];
        std::string name = printable(entry.folder + entry.name);
        // Two columns go to the gap before the name. After 50 characters of text, room is 27, and
        // a longer name becomes "..." plus its last 24 bytes.
        const size_t room = line.size() + 2 < LINE_WIDTH ? LINE_WIDTH - line.size() - 2 : 0;
        if (name.size() > room)
            name = room > 3 ? "..." + name.substr(name.size() - (room - 3)) : "";
        if (!name.empty()) line += "  " + name;
    }
    // A carriage return erases nothing, so spaces cover what a longer previous line left.
    if (line.size() < LINE_WIDTH) line.append(LINE_WIDTH - line.size(), ' ');
    std::fprintf(line_, "\r%s", line.c_str());
    std::fflush(line_);
}

} // namespace kelp::cli
