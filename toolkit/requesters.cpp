// The save-file dialog, the folder browser (SHELL32 looked up when needed) and the shell's
// "Open", with the rules that turn the program's texts into what the dialogs take.
#include "toolkit/requesters.h"

#include "toolkit/guarded_procedure.h"
#include "toolkit/toolkit_constants.h"
#include "toolkit/win32_handles.h"

#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

namespace kelp {
namespace {

// The save dialog asks nothing about replacing a file and adds no extension: the caller does.
constexpr DWORD SAVE_DIALOG_FLAGS =
    OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_EXPLORER;
constexpr UINT FOLDER_DIALOG_FLAGS = BIF_NEWDIALOGSTYLE;
static_assert(SAVE_DIALOG_FLAGS == 0x0008080C && FOLDER_DIALOG_FLAGS == 0x40);

int lastPatternIndex = 0; // the file type chosen in the last save dialog

// The dialog's owner: the foreground window, when it is one of this process's.
HWND requesterOwner() {
    HWND foreground = GetForegroundWindow();
    DWORD process = 0;
    if (foreground) GetWindowThreadProcessId(foreground, &process);
    return process == GetCurrentProcessId() ? foreground : nullptr;
}

// The new-style folder browser needs COM on the calling thread.
class ComScope {
  public:
    ComScope() : started_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComScope() {
        if (started_) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

  private:
    bool started_;
};

int CALLBACK selectInitialFolder(HWND dialog, UINT message, LPARAM, LPARAM path) {
    return static_cast<int>(guardedProcedure(0, [&]() -> LRESULT {
        if (message == BFFM_INITIALIZED) SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, path);
        return 0;
    }));
}

BOOL CALLBACK disableOtherWindow(HWND window, LPARAM list) {
    if (IsWindowVisible(window) && IsWindowEnabled(window) && window != GetForegroundWindow()) {
        EnableWindow(window, FALSE);
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    }
    return TRUE;
}

} // namespace

std::string filterFromPattern(const std::string& pattern) {
    std::string filter = pattern;
    for (char& c : filter)
        if (c == '|') c = '\0';
    filter.append(2, '\0');
    return filter;
}

DefaultPath splitDefaultPath(const std::string& path) {
    size_t last = path.rfind('\\');
    if (last == std::string::npos) return DefaultPath{"", path};
    std::string folder = path.substr(0, last);
    // "C:" alone would mean the current folder of drive C, not its root.
    if (folder.size() == 2 && folder[1] == ':') folder += '\\';
    return DefaultPath{folder, path.substr(last + 1)};
}

std::string initialFolderSelection(const std::string& path) {
    if (path.size() > 3 && path.back() == '\\') return path.substr(0, path.size() - 1);
    return path;
}

std::string withTrailingBackslash(const std::string& folder) {
    if (folder.empty() || folder.back() == '\\') return folder;
    return folder + '\\';
}

std::string workingFolderOf(const std::string& target) {
    size_t last = target.rfind('\\');
    return last == std::string::npos ? std::string() : target.substr(0, last + 1);
}

RequesterModality::RequesterModality() : thread_(GetCurrentThreadId()) {
    EnumThreadWindows(thread_, disableOtherWindow, reinterpret_cast<LPARAM>(&disabled_));
}

RequesterModality::~RequesterModality() {
    for (HWND window : disabled_)
        if (IsWindow(window) && GetWindowThreadProcessId(window, nullptr) == thread_)
            EnableWindow(window, TRUE);
}

std::string saveFileRequester(const std::string& title, const std::string& defaultPath,
                              const std::string& pattern, int patternIndex) {
    std::string filter = filterFromPattern(pattern);
    DefaultPath start = splitDefaultPath(defaultPath);
    std::string name(FILE_NAME_LIMIT, '\0');
    start.name.copy(name.data(), FILE_NAME_LIMIT - 1);

    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = requesterOwner();
    dialog.lpstrFilter = pattern.empty() ? nullptr : filter.c_str();
    dialog.nFilterIndex = static_cast<DWORD>(patternIndex + 1);
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = FILE_NAME_LIMIT;
    dialog.lpstrInitialDir = start.folder.empty() ? nullptr : start.folder.c_str();
    dialog.lpstrTitle = title.c_str();
    dialog.Flags = SAVE_DIALOG_FLAGS;

    RequesterModality modality;
    if (!GetSaveFileNameA(&dialog)) return "";
    lastPatternIndex = static_cast<int>(dialog.nFilterIndex) - 1;
    return name.c_str();
}

std::string pathRequester(const std::string& title, const std::string& initialPath) {
    UniqueLibrary shell(LoadLibraryA("SHELL32.DLL"));
    if (!shell) return "";
    auto browse =
        libraryFunction<PIDLIST_ABSOLUTE(WINAPI*)(BROWSEINFOA*)>(shell.get(), "SHBrowseForFolderA");
    auto pathOf = libraryFunction<BOOL(WINAPI*)(PCIDLIST_ABSOLUTE, char*)>(shell.get(),
                                                                           "SHGetPathFromIDListA");
    if (!browse || !pathOf) return "";

    std::string initial = initialFolderSelection(initialPath);
    char displayName[MAX_PATH] = "";
    BROWSEINFOA info{};
    info.hwndOwner = requesterOwner();
    info.pszDisplayName = displayName;
    info.lpszTitle = title.c_str();
    info.ulFlags = FOLDER_DIALOG_FLAGS;
    info.lpfn = selectInitialFolder;
    info.lParam = reinterpret_cast<LPARAM>(initial.c_str());

    ComScope com;
    PIDLIST_ABSOLUTE item = nullptr;
    {
        RequesterModality modality;
        item = browse(&info);
    }
    if (!item) return "";
    char path[MAX_PATH] = "";
    bool found = pathOf(item, path);
    CoTaskMemFree(item);
    // An item without a file-system path (a printer, say) counts as no choice.
    return found && path[0] ? withTrailingBackslash(path) : "";
}

void showErrorMessage(HWND owner, const std::string& title, const std::string& text) {
    MessageBoxA(owner, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
}

bool openDocument(const std::string& target) {
    std::string folder = workingFolderOf(target);
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    // The program shows no error messages, and the shell would show one for a missing target.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = "Open";
    info.lpFile = target.c_str();
    info.lpParameters = "";
    info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    bool started = ShellExecuteExA(&info);
    // Nobody waits for the started program, so its handle is not kept.
    if (info.hProcess) CloseHandle(info.hProcess);
    return started;
}

} // namespace kelp
