#include "ui/gui_packaging.h"

#include "core/folder_scan.h"
#include "core/package_builder.h"
#include "toolkit/controls.h"
#include "ui/file_list_rows.h"
#include "ui/gui_build_observer.h"
#include "ui/ui_constants.h"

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

} // namespace

struct GuiPackaging::State {
    GuiPackagingControls controls;
    FileCatalogue catalogue;
    MillisecondClock now = systemMilliseconds;
};

GuiPackaging::GuiPackaging(GuiPackagingControls controls)
    : state_(std::make_unique<State>(State{controls, {}, systemMilliseconds})) {}

GuiPackaging::~GuiPackaging() = default;

void GuiPackaging::useClock(MillisecondClock now) {
    state_->now = now;
}

void GuiPackaging::scan(const std::string& folder, bool includeSubFolders) {
    if (folder.empty()) return;
    const WaitCursor busy;
    state_->catalogue = scanFolder(nativeFileServices(), folder, includeSubFolders).catalogue;
    fillRows(state_->controls.fileList, state_->catalogue);
}

namespace {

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

} // namespace

GuiBuildResult GuiPackaging::build(int level, const std::string& temporaryFolder) {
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
    plan.level = level;
    // Taken once: a package whose entries were enciphered under different passwords could
    // not be read with any one of them.
    if (getControlState(state_->controls.encryptBox))
        plan.password = getControlText(state_->controls.passwordField);

    BuildOutput output;
    output.dataFilePath = temporaryFolder + DATA_FILE_NAME;
    output.packagePath = temporaryFolder + TEMPORARY_PACKAGE_NAME;
    output.create = BuildOutput::Create::REPLACE;
    GuiBuildObserver observer(state_->controls.fileList, state_->now);
    const BuildReport report = buildPackage(plan, output, observer);
    closeBuildProgress();
    result.written = report.packageWritten();
    result.cancelled = report.cancelled;
    if (!result.written) {
        result.problem = failureCause(report.failure);
        if (!report.reason.empty()) result.problem += ": " + report.reason;
    }
    return result;
}

} // namespace kelp
