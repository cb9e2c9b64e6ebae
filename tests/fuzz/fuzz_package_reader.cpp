// Fuzz target: the package reader on arbitrary bytes. Opening either fails with an error that
// says why, or gives a table that lies inside the input; then every entry is extracted without
// a password and with one, and whatever comes out must be consistent with its record.

#include "core/package_reader.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// The seed packages with a password were made with this one.
const std::string FUZZ_PASSWORD = "fuzz";
// Small enough that a hostile block cannot make the fuzzer itself run out of memory; the
// limit is the reader's own defence, so it is exercised here too.
constexpr uint64_t ENTRY_LIMIT = uint64_t{1} << 20;

void check(bool condition) {
    if (!condition) std::abort();
}

void extractAll(const kelp::PackageReader& reader, const std::optional<std::string>& password) {
    const auto& entries = reader.entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        kelp::EntryData out;
        const kelp::EntryError error = reader.extract(i, password, out);
        if (error != kelp::EntryError::NONE) {
            check(out.size() == 0);
            check(!kelp::describe(error).empty());
            continue;
        }
        // A sound entry expands to its original size; the placeholder to no bytes.
        if (reader.isEmptyFile(i)) {
            check(out.size() == 0);
        } else {
            check(out.size() == entries[i].sourceSize);
            check(out.size() <= ENTRY_LIMIT);
        }
    }
    kelp::EntryData none;
    check(reader.extract(entries.size(), password, none) == kelp::EntryError::NO_SUCH_ENTRY);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that any read past the package is seen.
    const std::vector<uint8_t> bytes(data, data + size);
    kelp::PackageProblem problem;
    auto reader = kelp::PackageReader::openMemory(bytes.data(), bytes.size(), problem);
    if (!reader) {
        check(problem.error != kelp::PackageError::NONE && !problem.message.empty());
        return 0;
    }
    check(problem.error == kelp::PackageError::NONE);

    // The table covers the input exactly: contiguous offsets, nothing after the last entry.
    uint64_t offset = 0;
    for (const auto& record : reader->entries()) {
        check(record.offset == offset && record.storedSize > 0);
        check(record.name.find_first_of("\r\n") == std::string::npos);
        check(record.folder.find_first_of("\r\n") == std::string::npos);
        offset += record.storedSize;
    }
    // Lookup by folder and name finds the first entry that has them.
    for (size_t i = 0; i < reader->entries().size(); ++i) {
        const auto& record = reader->entries()[i];
        const auto found = reader->find(record.folder, record.name);
        check(found && *found <= i && reader->entries()[*found].name == record.name &&
              reader->entries()[*found].folder == record.folder);
    }
    check(reader->dataAreaStart() + offset == size && reader->dataAreaSize() == offset);

    reader->setEntrySizeLimit(ENTRY_LIMIT);
    extractAll(*reader, std::nullopt);
    extractAll(*reader, FUZZ_PASSWORD);
    return 0;
}
