#include "ui/gui_packaging.h"

#include "core/folder_scan.h"
#include "core/own_files.h"
#include "core/package_builder.h"
#include "core/processors.h"
#include "core/windows_paths.h"
#include "toolkit/controls.h"
#include "ui/file_list_rows.h"
#include "ui/gui_build_observer.h"
#include "ui/ui_constants.h"

#include <commctrl.h>
#include <windows.h>

namespace kelp {
namespace {

// The hourglass while a scan and the filling of the list keep the window from answering;
// the pointer's earlier shape comes back on every way out.
class WaitCursor {
  public:
    WaitCursor() : previous_(SetCursor(LoadCursorA(nullptr, IDC_WAIT))) {}
    ~WaitCursor() { SetCursor(previous_); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    HCURSOR previous_;
};

// The path in the form the file services give the system (whole, tidy, \\?\), and in its long
// form when it exists, so that a short 8.3 name (the temporary folder's, at times) compares
// as the long one. Empty when it is no path.
std::wstring comparablePath(const std::string& path) {
    const std::wstring full = longPath(path);
    if (full.empty()) return {};
    std::wstring longForm(full.size() + MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length =
            GetLongPathNameW(full.c_str(), longForm.data(), static_cast<DWORD>(longForm.size()));
        if (length == 0) return full; // not there (yet): as written
        const bool fitted = length < longForm.size();
        longForm.resize(length);
        if (fitted) return longForm;
    }
    return full;
}

bool sameText(const std::wstring& a, const std::wstring& b) {
    // Ordinal without case: how the file system itself matches names, not a language's rules.
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring nameOf(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// One path held in the form samePath compares. A path's name is matched first, so that only a
// file of the same name costs a look at the disk.
class ComparablePath {
  public:
    explicit ComparablePath(const std::string& path) : path_(comparablePath(path)) {}
    bool names(const std::string& path) const {
        const std::wstring name = nameOf(wideFromUtf8(path));
        return !path_.empty() && !name.empty() && sameText(name, nameOf(path_)) &&
               sameText(comparablePath(path), path_);
    }

  private:
    std::wstring path_;
};

} // namespace

bool samePath(const std::string& a, const std::string& b) {
    const std::wstring comparableA = comparablePath(a), comparableB = comparablePath(b);
    return !comparableA.empty() && !comparableB.empty() && sameText(comparableA, comparableB);
}

struct GuiPackaging::State {
    GuiPackagingControls controls;
    FileCatalogue catalogue;
    MillisecondClock now = systemMilliseconds;
    unsigned jobs = usableProcessors();
};

GuiPackaging::GuiPackaging(GuiPackagingControls controls)
    : state_(std::make_unique<State>(State{controls, {}, systemMilliseconds})) {}

GuiPackaging::~GuiPackaging() = default;

void GuiPackaging::useClock(MillisecondClock now) {
    state_->now = now;
}

void GuiPackaging::useJobs(unsigned jobs) {
    state_->jobs = jobs > 0 ? jobs : 1;
}

void GuiPackaging::scan(const std::string& folder, bool includeSubFolders) {
    if (folder.empty()) return;
    const WaitCursor busy;
    state_->catalogue = scanFolder(nativeFileServices(), folder, includeSubFolders).catalogue;
    fillRows(state_->controls.fileList, state_->catalogue);
    // New rows, new view: the list would otherwise keep the old rows' scroll position.
    if (!state_->catalogue.empty())
        SendMessageA(controlHandle(state_->controls.fileList), LVM_ENSUREVISIBLE, 0, FALSE);
}

namespace {

// The builder hands every file to a worker when it packs on several threads. Under Wine that
// costs a round trip between threads of some 200 us a file, and starting and ending the
// workers 0.1 to 0.2 s, more than packing a file of a few KB takes: 5,000 files of 1 to 4 KB
// took 1.6 times as long on 13 workers as on one thread. A file from this size on takes
// milliseconds to pack, and the workers pay for themselves.
constexpr uint64_t WORKER_FILE_SIZE = uint64_t(64) << 10;

// Several threads when the plan has a file worth a worker, else one.
unsigned jobsFor(const FileCatalogue& entries, unsigned jobs) {
    for (const CatalogueEntry& entry : entries)
        if (entry.included && entry.size >= WORKER_FILE_SIZE) return jobs;
    return 1;
}

std::string_view failureCause(BuildFailure failure) {
    switch (failure) {
    case BuildFailure::DATA_FILE_CREATE:
        return "The temporary data file could not be created";
    case BuildFailure::DATA_FILE_WRITE:
        return "Writing the temporary data file failed";
    case BuildFailure::PACKAGE_CREATE:
        return "The temporary package could not be created";
    case BuildFailure::PACKAGE_WRITE:
        return "Writing the temporary package failed";
    case BuildFailure::DATA_FILE_READ:
        return "The temporary data file could not be read back";
    default:
        return "The package could not be made";
    }
}

// At most this many lines name files in the message; a longer list ends in "and N more".
constexpr size_t UNSTORABLE_LINES = 10;

// Which files stand in the way, and what the user can do about it.
std::string unstorableNamesProblem(const std::vector<std::string>& files, NamesEncoding names) {
    const bool one = files.size() == 1;
    std::string text = "The system's ANSI code page (" + namesEncodingName(names) +
                       ") cannot hold the " +
                       (one ? "name of this file:" : "names of these files:") + "\r\n\r\n";
    const size_t shown = files.size() <= UNSTORABLE_LINES ? files.size() : UNSTORABLE_LINES - 1;
    for (size_t k = 0; k < shown; ++k)
        text += "    " + files[k] + "\r\n";
    if (shown < files.size())
        text += "    and " + std::to_string(files.size() - shown) + " more\r\n";
    text += std::string("\r\nUntick ") + (one ? "it" : "them") +
            " in the list, and the rest can be built";
    return text;
}

} // namespace

GuiBuildResult GuiPackaging::build(int level, const std::string& temporaryFolder,
                                   const std::string& destination) {
    GuiBuildResult result;
    if (!openBuildProgress()) {
        result.problem = "The progress window could not be opened";
        return result;
    }
    // Rows this build does not reach must not show an earlier build's results.
    clearTickedResults(state_->controls.fileList);

    BuildPlan plan;
    includeTickedRows(state_->controls.fileList, state_->catalogue);
    plan.entries = state_->catalogue;
    // The destination may lie in the chosen folder: it is chosen after the scan, so the list
    // may show the package an earlier build saved there.
    const ComparablePath package(destination);
    leaveOutOwnFiles(plan.entries, [&](const std::string& path) { return package.names(path); });
    plan.level = level;
    // The workers only pack; this thread reads the files, writes them in catalogue order and
    // hears every observer call, so the window is pumped and its rows filled as on one thread.
    plan.jobs = jobsFor(plan.entries, state_->jobs);
    // Taken once: a package whose entries were enciphered under different passwords could
    // not be read with any one of them.
    // The cipher takes the password's bytes: read in the ANSI code page, as the field has always
    // given them, so that a package is the one kelp makes from a password file of those bytes.
    if (getControlState(state_->controls.encryptBox))
        plan.password = getControlAnsiText(state_->controls.passwordField);

    BuildOutput output;
    output.dataFilePath = temporaryFolder + DATA_FILE_NAME;
    output.packagePath = temporaryFolder + TEMPORARY_PACKAGE_NAME;
    output.create = BuildOutput::Create::REPLACE;
    GuiBuildObserver observer(state_->controls.fileList, state_->now);
    const BuildReport report = buildPackage(plan, output, observer);
    observer.finish();
    closeBuildProgress();
    result.written = report.packageWritten();
    result.cancelled = report.cancelled;
    if (report.failure == BuildFailure::UNSTORABLE_NAMES) {
        for (const NameRefusal& refusal : report.unstorableNames) {
            const CatalogueEntry& entry = plan.entries[refusal.index];
            result.unstorableFiles.push_back(entry.folder + entry.name);
        }
        result.problem = unstorableNamesProblem(result.unstorableFiles, plan.names);
    } else if (!result.written) {
        result.problem = failureCause(report.failure);
        if (!report.reason.empty()) result.problem += ": " + report.reason;
    }
    return result;
}

} // namespace kelp
