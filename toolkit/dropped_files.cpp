// Read as wide text: the ANSI DragQueryFile would hand over best-fit spellings of the names
// the code page lacks, which name other files or none.
#include "toolkit/dropped_files.h"

#include "toolkit/toolkit_constants.h"
#include "toolkit/toolkit_windows.h"
#include "toolkit/window_procedure.h"

#include <shellapi.h>

namespace kelp {
namespace {

std::vector<std::string> lastDrop;

// The wide text as UTF-8; false when it is no valid UTF-16.
bool toUtf8(const std::wstring& wide, std::string& text) {
    if (wide.empty()) return false;
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size,
                                           nullptr, 0, nullptr, nullptr);
    if (length <= 0) return false;
    text.assign(static_cast<size_t>(length), '\0');
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, text.data(),
                               length, nullptr, nullptr) == length;
}

std::vector<std::string> pathsOf(HDROP drop) {
    std::vector<std::string> paths;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT k = 0; k < count; ++k) {
        const UINT length = DragQueryFileW(drop, k, nullptr, 0);
        if (length == 0) continue;
        std::wstring wide(length + 1, L'\0');
        wide.resize(DragQueryFileW(drop, k, wide.data(), length + 1));
        std::string path;
        if (toUtf8(wide, path)) paths.push_back(std::move(path));
    }
    return paths;
}

} // namespace

void acceptDroppedFiles(int window, bool accept) {
    if (HWND handle = windowHandle(window)) DragAcceptFiles(handle, accept ? TRUE : FALSE);
}

const std::vector<std::string>& droppedFiles() {
    return lastDrop;
}

LRESULT onDroppedFiles(HWND window, WPARAM drop) {
    HDROP handle = reinterpret_cast<HDROP>(drop);
    if (!handle) return 0;
    lastDrop = pathsOf(handle);
    DragFinish(handle);
    setPendingEvent(EVENT_FILES_DROPPED, 0, EVENT_TYPE_NONE, window);
    return 0;
}

} // namespace kelp
