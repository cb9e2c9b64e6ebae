#pragma once
// The packaging core as the controller uses it: the file catalogue behind the list's rows, the
// folder scan and the build into the temporary folder. It keeps the core's headers out of the
// controller.

#include "ui/millisecond_clock.h"

#include <memory>
#include <string>
#include <vector>

namespace kelp {

// How a build ended.
struct GuiBuildResult {
    bool written = false;   // the temporary package is complete
    bool cancelled = false; // the progress window's close box stopped it
    std::string problem;    // why no package was made, for the user ("" when written)
    // Ticked files whose names the package's encoding (the ANSI code page) cannot hold, each
    // as its relative folder and name in UTF-8: the build made nothing for them, and the
    // problem names them.
    std::vector<std::string> unstorableFiles;
};

struct GuiPackagingControls {
    int fileList = 0;
    int encryptBox = 0;
    int passwordField = 0;
};

// Whether two paths (UTF-8) name the same file as Windows compares names: in full, in their
// long form when they exist, and without case.
bool samePath(const std::string& a, const std::string& b);

class GuiPackaging {
  public:
    explicit GuiPackaging(GuiPackagingControls controls);
    ~GuiPackaging();
    GuiPackaging(const GuiPackaging&) = delete;
    GuiPackaging& operator=(const GuiPackaging&) = delete;

    // Replaces the catalogue and the list's rows with the files of `folder`; every row ends
    // up ticked. An empty folder changes nothing.
    void scan(const std::string& folder, bool includeSubFolders);

    // Builds the ticked rows at `level` into temporaryFolder (ending with "\"): the data file
    // and the temporary package, under their fixed names, with the progress window open. The
    // encryption box and the password (in the ANSI code page, whose bytes the cipher takes)
    // are read when the build starts, and the ticked rows' results of an earlier build are
    // cleared. The data file is removed at the end, and no
    // package is left behind when the build fails. The destination and our temporaries stay
    // out even when ticked (the package never packs itself); their rows stay unfilled.
    GuiBuildResult build(int level, const std::string& temporaryFolder,
                         const std::string& destination);

    // The clock that paces the progress window during a build (the system's by default).
    void useClock(MillisecondClock now);
    // The files packed at once, each on a thread of its own while this thread keeps the
    // window and the rows; by default as many as the processors this process may use. A
    // build whose files are all small packs on this thread alone, where it is faster. The
    // package is the same for every count.
    void useJobs(unsigned jobs);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace kelp
