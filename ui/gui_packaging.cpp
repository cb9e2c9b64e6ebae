// Kept apart from the toolkit's constants: the core's headers name the same row bits and
// event codes.
#include "ui/gui_packaging.h"

#include "core/folder_scan.h"
#include "core/package_builder.h"
#include "ui/gui_build_host.h"
#include "ui/gui_file_list.h"

namespace kelp {

struct GuiPackaging::State {
    explicit State(GuiPackagingControls c) : controls(c), list(c.fileList) {}
    GuiPackagingControls controls;
    FileCatalogue catalogue;
    GuiFileList list;
};

GuiPackaging::GuiPackaging(GuiPackagingControls controls)
    : state_(std::make_unique<State>(controls)) {}

GuiPackaging::~GuiPackaging() = default;

void GuiPackaging::scan(const std::string& folder, bool includeSubFolders) {
    scanFolder(nativeFileServices(), folder, includeSubFolders, state_->catalogue, state_->list);
}

void GuiPackaging::build(int level, const std::string& temporaryFolder) {
    GuiBuildHost host(temporaryFolder, state_->controls.encryptBox, state_->controls.passwordField);
    buildPackage(level, nativeFileServices(), state_->catalogue, state_->list, host);
}

int GuiPackaging::catalogueSize() const {
    return static_cast<int>(state_->catalogue.size());
}

} // namespace kelp
