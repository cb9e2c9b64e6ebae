/*
 * Gives the core tests real files to work on and scripted doubles to run a build against.
 * FaultyFiles sends each operation through one counter, which decides whether the call is failed
 * on the spot or handed to the inner services; its hooks run around that decision.
 * RecordingObserver turns each callback into a record and passes it to a single function that
 * stores it and picks the answer, so the stop scripts and the query methods all work on the same
 * list. The remaining helpers make repeatable input bytes, lay out package bytes by hand and read
 * a built package back through PackageReader.
 */
#include "test_support.h"

#include "core/package_format.h"
#include "core/package_reader.h"
#include "transforms/little_endian.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace kelp::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device random;
    for (;;) {
        fs::path candidate = fs::temp_directory_path() /
                             ("kelp-test-" + std::to_string(random()) + std::to_string(random()));
        std::error_code error;
        // True only when this call made the folder, so a name that is already taken leads to
        // another draw and two fixtures never share a folder.
        if (fs::create_directory(candidate, error)) {
            path_ = candidate.string();
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, error);
}

std::string TempDir::at(const std::string& relative) const {
    std::string path = path_ + NATIVE_SEPARATOR + relative;
    for (auto& c : path)
        if (c == '/') c = NATIVE_SEPARATOR;
    return path;
}

std::string TempDir::write(const std::string& relative, const std::string& bytes) const {
    const std::string path = at(relative);
    fs::create_directories(fs::path(path).parent_path());
    // The unnamed stream is closed at the end of this statement, so the bytes are written out
    // before the path is returned. Binary mode keeps "\n" from being translated.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string TempDir::makeFolder(const std::string& relative) const {
    const std::string path = at(relative);
    fs::create_directories(path);
    return path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool fileExists(const std::string& path) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as existing.
    return fs::exists(fs::symlink_status(path, error));
}

// The standard fixes mt19937's sequence, so a size and seed give the same text on each platform.
// The last word is cut to fit: with size 3, "kelp " becomes "kel".
std::string textBytes(size_t size, uint32_t seed) {
    static const char* words[] = {"kelp ", "fern ", "copper ", "tide ", "reef ", "\n", "sea "};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size)
        text += words[random() % 7];
    text.resize(size);
    return text;
}

std::string noiseBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(random());
    return bytes;
}

// Indexes count from 0 per operation: after failCall(Op::READ, 1) the first read is forwarded and
// the second fails. The count goes up whether or not the call fails, and injected_ is rewritten
// each time, so it describes the latest counted call only.
bool FaultyFiles::fails(Op op) {
    const int index = counts_[op]++;
    for (int failing : failures_[op])
        if (failing == index) return injected_ = true;
    return injected_ = false; // forwarded: the inner services' reason stands
}

std::string FaultyFiles::lastError() const {
    return injected_ ? std::string() : inner_.lastError();
}
bool FaultyFiles::lastFailureWasMissing() const {
    return !injected_ && inner_.lastFailureWasMissing();
}

FileHandle FaultyFiles::openRead(const std::string& path) {
    // Runs before the call is counted, so the hook also sees opens that are about to fail.
    if (beforeOpen) beforeOpen(path);
    return fails(Op::OPEN_READ) ? NO_FILE : inner_.openRead(path);
}
FileHandle FaultyFiles::createWrite(const std::string& path) {
    // Recorded before the outcome is known, so failed attempts are listed too.
    created.push_back(path);
    return fails(Op::CREATE_WRITE) ? NO_FILE : inner_.createWrite(path);
}
FileHandle FaultyFiles::createNew(const std::string& path, CreateAccess access) {
    return fails(Op::CREATE_NEW) ? NO_FILE : inner_.createNew(path, access);
}
int64_t FaultyFiles::length(FileHandle file) {
    if (fails(Op::LENGTH)) return -1;
    const int64_t size = inner_.length(file);
    return onLength && size >= 0 ? onLength(file, size) : size;
}
bool FaultyFiles::seek(FileHandle file, uint64_t position) {
    // An injected failure short-circuits: the inner services are not asked and the file's position
    // stays where it was.
    return !fails(Op::SEEK) && inner_.seek(file, position);
}
size_t FaultyFiles::read(FileHandle file, uint8_t* buffer, size_t count) {
    largestRead = std::max(largestRead, count);
    // Must be taken before fails() raises the count, or shortened reads would be matched one call
    // off.
    const int index = calls(Op::READ);
    // Failing wins when the same index is also listed for shortening.
    if (fails(Op::READ)) return 0;
    for (int shortened : shortReads_)
        if (shortened == index) return inner_.read(file, buffer, count / 2);
    return inner_.read(file, buffer, count);
}
bool FaultyFiles::write(FileHandle file, const uint8_t* buffer, size_t count) {
    return !fails(Op::WRITE) && inner_.write(file, buffer, count);
}
bool FaultyFiles::close(FileHandle file) {
    // The handle is closed either way; only the answer fails.
    const bool closed = inner_.close(file);
    return !fails(Op::CLOSE) && closed;
}
std::optional<std::vector<ListItem>> FaultyFiles::listFolder(const std::string& folder) {
    if (fails(Op::LIST) || (onList && !onList(folder))) return std::nullopt;
    return inner_.listFolder(folder);
}
bool FaultyFiles::deleteFile(const std::string& path) {
    if (fails(Op::DELETE) || (onDelete && !onDelete(path))) return false;
    return inner_.deleteFile(path);
}
bool FaultyFiles::copyFile(const std::string& source, const std::string& destination) {
    return !fails(Op::COPY) && inner_.copyFile(source, destination);
}
bool FaultyFiles::renameFile(const std::string& source, const std::string& destination) {
    return !fails(Op::RENAME) && inner_.renameFile(source, destination);
}
bool FaultyFiles::makeFolder(const std::string& path) {
    return !fails(Op::MAKE_FOLDER) && inner_.makeFolder(path);
}
PathKind FaultyFiles::pathKind(const std::string& path) {
    return fails(Op::PATH_KIND) ? PathKind::MISSING : inner_.pathKind(path);
}

bool RecordingObserver::overallProgress(int32_t percent) {
    ObservedCall call;
    call.kind = ObservedCall::Kind::OVERALL;
    // The first call gets position 0, the next 1, so the counter stays one ahead of the current
    // entry.
    call.position = overallCalls_++;
    call.percent = percent;
    return answer(std::move(call));
}

bool RecordingObserver::fileProgress(int32_t percent) {
    ObservedCall call;
    call.kind = ObservedCall::Kind::FILE;
    // After three overall calls the position is 2. The zero check keeps the unsigned subtraction
    // from wrapping.
    call.position = overallCalls_ ? overallCalls_ - 1 : 0;
    call.percent = percent;
    return answer(std::move(call));
}

bool RecordingObserver::entryFinished(const EntryResult& result) {
    ObservedCall call;
    call.kind = ObservedCall::Kind::FINISHED;
    call.position = overallCalls_ ? overallCalls_ - 1 : 0;
    call.index = result.index;
    call.outcome = result.outcome;
    if (result.record) call.record = *result.record;
    call.packedSize = result.packedSize;
    return answer(std::move(call));
}

// The call is stored first, so the script judges the stored record and stoppedAt is its index: a
// stop on the third call gives 2. Once stoppedAt is set the script is no longer consulted; with
// stopOnce later calls are then answered true, otherwise false.
bool RecordingObserver::answer(ObservedCall call) {
    calls.push_back(std::move(call));
    const bool stopsHere = stoppedAt < 0 && stopWhen && stopWhen(calls.back());
    if (stopsHere) stoppedAt = static_cast<int64_t>(calls.size() - 1);
    if (stopOnce) return !stopsHere;
    return stoppedAt < 0;
}

// Replaces any earlier script; k is captured by value because the lambda outlives this call.
void RecordingObserver::stopWhilePacking(size_t k) {
    stopWhen = [k](const ObservedCall& c) {
        return c.kind == ObservedCall::Kind::FILE && c.position == k;
    };
}

void RecordingObserver::stopBefore(size_t k) {
    stopWhen = [k](const ObservedCall& c) {
        return c.kind == ObservedCall::Kind::OVERALL && c.position == k;
    };
}

// Matches the result's own index, not the position derived from overall calls.
void RecordingObserver::stopAfter(size_t k) {
    stopWhen = [k](const ObservedCall& c) {
        return c.kind == ObservedCall::Kind::FINISHED && c.index == k;
    };
}

std::vector<int32_t> RecordingObserver::overallPercents() const {
    std::vector<int32_t> percents;
    for (const ObservedCall& c : calls)
        if (c.kind == ObservedCall::Kind::OVERALL) percents.push_back(c.percent);
    return percents;
}

std::vector<int32_t> RecordingObserver::filePercents() const {
    std::vector<int32_t> percents;
    for (const ObservedCall& c : calls)
        if (c.kind == ObservedCall::Kind::FILE) percents.push_back(c.percent);
    return percents;
}

std::vector<ObservedCall> RecordingObserver::finished() const {
    std::vector<ObservedCall> results;
    for (const ObservedCall& c : calls)
        if (c.kind == ObservedCall::Kind::FINISHED) results.push_back(c);
    return results;
}

// The pointer leads into calls, so another recorded call or reset() can invalidate it.
const ObservedCall* RecordingObserver::finishedEntry(size_t k) const {
    for (const ObservedCall& c : calls)
        if (c.kind == ObservedCall::Kind::FINISHED && c.index == k) return &c;
    return nullptr;
}

void RecordingObserver::reset() {
    calls.clear();
    stoppedAt = -1;
    // Without this the next build's positions would continue from the previous one's.
    overallCalls_ = 0;
}

std::string le32(uint32_t value) {
    uint8_t bytes[4];
    storeLe32(bytes, value);
    // The iterator range keeps zero bytes, which a C-string constructor would take as the end.
    return std::string(bytes, bytes + sizeof bytes);
}

// The count is written as given and not compared with records, so a test can make the header
// disagree with the table. Sizes, offsets and checksums are likewise taken as they are.
std::string packageBytes(const std::vector<RawRecord>& records, const std::string& data,
                         uint32_t count) {
    std::string bytes = le32(count) + std::string(PACKAGE_TAG) + "\r\n";
    for (const RawRecord& r : records) {
        bytes += static_cast<char>(r.kind);
        bytes += r.name + "\r\n" + r.folder + "\r\n";
        bytes += le32(r.sourceSize) + le32(r.storedSize) + le32(r.offset) + le32(r.crc);
    }
    return bytes + data;
}

std::string numbered(const std::string& stem, uint64_t n) {
    std::string text = stem;
    text.append(std::to_string(n));
    return text;
}

std::map<std::string, std::string> packagedEntries(const std::string& package,
                                                   const std::optional<std::string>& password) {
    std::map<std::string, std::string> out;
    PackageProblem problem;
    auto reader = PackageReader::openFile(package, problem);
    EXPECT_TRUE(reader) << problem.message;
    // EXPECT_TRUE records a failure but carries on, so this return keeps the null reader from
    // being used.
    if (!reader) return out;
    for (size_t i = 0; i < reader->entries().size(); ++i) {
        const PackageEntry& e = reader->entries()[i];
        EntryData data;
        EXPECT_EQ(reader->extract(i, password, data), EntryError::NONE) << e.folder << e.name;
        // Copies the bytes, since data ends with this iteration. Entries with the same folder and
        // name share a key, and the last one stays.
        out[e.folder + e.name] = std::string(data.view());
    }
    return out;
}

} // namespace kelp::test
