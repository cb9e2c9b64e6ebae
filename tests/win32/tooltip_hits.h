#pragma once
// Which tool of the program's tooltip hears the pointer's real moves. The tooltip hears a move
// only through its subclass of the window the move is sent to (TTF_SUBCLASS), and then shows
// the tool its own hit test finds there for that window and point. So the moves are recorded
// as the thread takes them from its queue, and each is put to the tooltip's hit test: a tool
// found there, with the subclass, is a tip that shows when the pointer rests.

#include <windows.h>

#include <commctrl.h>

#include <vector>

namespace kelp::test {

class PointerMoves {
  public:
    PointerMoves()
        : hook_(SetWindowsHookExA(WH_GETMESSAGE, &record, nullptr, GetCurrentThreadId())) {
        current_ = this;
    }
    ~PointerMoves() {
        if (hook_) UnhookWindowsHookEx(hook_);
        current_ = nullptr;
    }
    PointerMoves(const PointerMoves&) = delete;
    PointerMoves& operator=(const PointerMoves&) = delete;

    bool hooked() const { return hook_ != nullptr; }
    int count() const { return static_cast<int>(moves_.size()); }

    // The tool that hears the last move: its uId (the control's handle) when the tooltip's
    // hit test finds one there and the tooltip subclasses the move's window; else 0.
    UINT_PTR toolHearingLastMove(HWND tips) const {
        if (moves_.empty()) return 0;
        const MSG& move = moves_.back();
        TTHITTESTINFOW hit{};
        hit.hwnd = move.hwnd;
        hit.pt = {static_cast<short>(LOWORD(move.lParam)), static_cast<short>(HIWORD(move.lParam))};
        hit.ti.cbSize = TTTOOLINFOW_V2_SIZE;
        if (!SendMessageW(tips, TTM_HITTESTW, 0, reinterpret_cast<LPARAM>(&hit))) return 0;
        return (hit.ti.uFlags & TTF_SUBCLASS) ? hit.ti.uId : 0;
    }

  private:
    static LRESULT CALLBACK record(int code, WPARAM wParam, LPARAM lParam) {
        const MSG* message = reinterpret_cast<const MSG*>(lParam);
        if (code == HC_ACTION && wParam == PM_REMOVE && current_ &&
            message->message == WM_MOUSEMOVE)
            current_->moves_.push_back(*message);
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline PointerMoves* current_ = nullptr;
    HHOOK hook_;
    std::vector<MSG> moves_;
};

} // namespace kelp::test
