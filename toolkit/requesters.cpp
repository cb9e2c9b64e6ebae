// The save-file dialog, the folder browser (SHELL32 looked up when needed) and the shell's
// "Open", with the rules that turn the program's texts into what the dialogs take. Every one
// may meet a file name, any name: they take and give UTF-8 and call the system's wide forms.
#include "toolkit/requesters.h"

#include "toolkit/guarded_procedure.h"
#include "toolkit/toolkit_constants.h"
#include "toolkit/unicode_text.h"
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
        if (message == BFFM_INITIALIZED) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, path);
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
    const std::wstring filter = wideText(filterFromPattern(pattern));
    const DefaultPath start = splitDefaultPath(defaultPath);
    const std::wstring folder = wideText(start.folder), caption = wideText(title);
    std::wstring name(FILE_NAME_LIMIT, L'\0');
    wideText(start.name).copy(name.data(), FILE_NAME_LIMIT - 1);

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = requesterOwner();
    dialog.lpstrFilter = pattern.empty() ? nullptr : filter.c_str();
    dialog.nFilterIndex = static_cast<DWORD>(patternIndex + 1);
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = FILE_NAME_LIMIT;
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.lpstrTitle = caption.c_str();
    dialog.Flags = SAVE_DIALOG_FLAGS;

    RequesterModality modality;
    if (!GetSaveFileNameW(&dialog)) return "";
    lastPatternIndex = static_cast<int>(dialog.nFilterIndex) - 1;
    // A name that is no valid UTF-16 has no UTF-8 spelling: no path the program could use.
    return utf8Path(name.c_str()).value_or("");
}

std::string pathRequester(const std::string& title, const std::string& initialPath) {
    UniqueLibrary shell(LoadLibraryA("SHELL32.DLL"));
    if (!shell) return "";
    auto browse =
        libraryFunction<PIDLIST_ABSOLUTE(WINAPI*)(BROWSEINFOW*)>(shell.get(), "SHBrowseForFolderW");
    // The item's path of any length where the system has it; else at most MAX_PATH.
    auto nameOf = libraryFunction<HRESULT(WINAPI*)(PCIDLIST_ABSOLUTE, SIGDN, PWSTR*)>(
        shell.get(), "SHGetNameFromIDList");
    auto pathOf = libraryFunction<BOOL(WINAPI*)(PCIDLIST_ABSOLUTE, wchar_t*)>(
        shell.get(), "SHGetPathFromIDListW");
    if (!browse || !(nameOf || pathOf)) return "";

    const std::wstring initial = wideText(initialFolderSelection(initialPath));
    const std::wstring caption = wideText(title);
    wchar_t displayName[MAX_PATH] = L"";
    BROWSEINFOW info{};
    info.hwndOwner = requesterOwner();
    info.pszDisplayName = displayName;
    info.lpszTitle = caption.c_str();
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
    std::wstring path;
    PWSTR named = nullptr;
    if (nameOf && SUCCEEDED(nameOf(item, SIGDN_FILESYSPATH, &named)) && named) {
        path = named;
        CoTaskMemFree(named);
    } else if (pathOf) {
        wchar_t shortPath[MAX_PATH] = L"";
        if (pathOf(item, shortPath)) path = shortPath;
    }
    CoTaskMemFree(item);
    // An item without a file-system path (a printer, say) counts as no choice.
    const std::optional<std::string> chosen = utf8Path(path);
    return chosen && !chosen->empty() ? withTrailingBackslash(*chosen) : "";
}

void showErrorMessage(HWND owner, const std::string& title, const std::string& text) {
    MessageBoxW(owner, wideText(text).c_str(), wideText(title).c_str(), MB_OK | MB_ICONERROR);
}

bool openDocument(const std::string& target) {
    const std::wstring folder = wideText(workingFolderOf(target)), file = wideText(target);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // The program shows no error messages, and the shell would show one for a missing target.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"Open";
    info.lpFile = file.c_str();
    info.lpParameters = L"";
    info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    bool started = ShellExecuteExW(&info);
    // Nobody waits for the started program, so its handle is not kept.
    if (info.hProcess) CloseHandle(info.hProcess);
    return started;
}

} // namespace kelp
