#pragma once
// The save-file and folder requesters, the error message box, and handing a file or web
// address to the shell. Their texts and paths are UTF-8, any name.

#include <windows.h>

#include <string>
#include <vector>

namespace kelp {

// The chosen full path, or "" when the user cancels. `pattern` is "description|filter"
// pairs joined by "|"; `patternIndex` counts from 0.
std::string saveFileRequester(const std::string& title, const std::string& defaultPath,
                              const std::string& pattern, int patternIndex);

// The chosen folder ending in "\", or "" when the user cancels.
std::string pathRequester(const std::string& title, const std::string& initialPath);

// A modal message box with an OK button and the error sign, owned by `owner` (may be null).
void showErrorMessage(HWND owner, const std::string& title, const std::string& text);

// Opens the target (a file path or a web address) with the shell's "Open" verb, without
// waiting; true when the shell could start it.
bool openDocument(const std::string& target);

// --- The requesters' own rules, usable on their own ---

// "|" becomes NUL and the text ends in two NULs: the dialog's filter list.
std::string filterFromPattern(const std::string& pattern);

struct DefaultPath {
    std::string folder; // empty: no initial folder
    std::string name;
};
// Split at the last "\": folder before it, file name after it.
DefaultPath splitDefaultPath(const std::string& path);

// The folder browser's initial selection: a trailing "\" removed, except from a drive root.
std::string initialFolderSelection(const std::string& path);

// A chosen folder with exactly one trailing "\".
std::string withTrailingBackslash(const std::string& folder);

// The working folder for the shell: the target up to and including its last "\", or "".
std::string workingFolderOf(const std::string& target);

// While a requester is open, the thread's other visible, enabled top-level windows (all but
// the foreground one) are disabled; they are enabled again when this ends.
class RequesterModality {
  public:
    RequesterModality();
    ~RequesterModality();
    RequesterModality(const RequesterModality&) = delete;
    RequesterModality& operator=(const RequesterModality&) = delete;
    const std::vector<HWND>& disabledWindows() const { return disabled_; }

  private:
    std::vector<HWND> disabled_;
    DWORD thread_;
};

} // namespace kelp
