#include "ui/gui_packaging.h"

#include "core/folder_scan.h"
#include "core/package_builder.h"
#include "ui/file_list_rows.h"
#include "ui/gui_build_observer.h"
#include "toolkit/controls.h"
#include "ui/ui_constants.h"

namespace kelp {

struct GuiPackaging::State {
    GuiPackagingControls controls;
    FileCatalogue catalogue;
};

GuiPackaging::GuiPackaging(GuiPackagingControls controls)
    : state_(std::make_unique<State>(State{controls, {}})) {}

GuiPackaging::~GuiPackaging() = default;

void GuiPackaging::scan(const std::string& folder, bool includeSubFolders) {
    if (folder.empty()) return;
    state_->catalogue = scanFolder(nativeFileServices(), folder, includeSubFolders).catalogue;
    fillRows(state_->controls.fileList, state_->catalogue);
}

void GuiPackaging::build(int level, const std::string& temporaryFolder) {
    if (!openBuildProgress()) return;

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
    output.keepDataFile = true;
    GuiBuildObserver observer(state_->controls.fileList);
    buildPackage(plan, output, observer);
    closeBuildProgress();
}

} // namespace kelp
