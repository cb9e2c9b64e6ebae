// The link is a STATIC-class window whose procedure is replaced outright: holding the mouse
// capture is how it knows the pointer is over it. It looks like a link whatever font it is
// given: it draws with an underlined copy of that font, its text centred in its width.
#include "toolkit/hyperlink.h"

#include "toolkit/control_table.h"
#include "toolkit/guarded_procedure.h"
#include "toolkit/toolkit_constants.h"
#include "toolkit/win32_handles.h"

namespace kelp {
namespace {

// Makes a STATIC window act as a clickable text link by answering its messages here.
// createHyperLink installs hyperlinkProcedure and stores the pointer-over colour as the record's
// value; handleLinkMessage then picks a handler for a message or leaves it to DefWindowProcA. The
// handlers share the control's ControlRecord, with the caller's font and the link's own underlined
// copy, and the system's mouse capture, which onMouseMove changes and paintLink reads. A click
// leaves as WM_COMMAND to the top-level window.
constexpr COLORREF LINK_IDLE_COLOUR = 0x000000;

const ControlKind HYPERLINK_KIND{};

void repaint(HWND link, bool erase) {
    RedrawWindow(link, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | (erase ? RDW_ERASE : 0));
}

LRESULT onSetCursor() {
    HCURSOR hand = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_HAND));
    // The arrow stands in when the hand cursor cannot be loaded. The nonzero result then ends the
    // message, so that no other window sets the cursor again.
    SetCursor(hand ? hand : LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)));
    return 1;
}

LRESULT onMouseMove(HWND link, LPARAM lParam) {
    if (GetCapture() != link) { // the pointer has come in
        // With the capture held, moves outside the link arrive here too, which is how its leaving
        // gets noticed. The repaint must follow, because paintLink picks the colour by asking who
        // holds the capture.
        SetCapture(link);
        repaint(link, false);
        return 0;
    }
    // Coordinates are signed while the mouse is captured: one pixel left of the link arrives as
    // 0xFFFF, which the cast through short turns into -1.
    int x = static_cast<short>(LOWORD(lParam));
    int y = static_cast<short>(HIWORD(lParam));
    RECT client{};
    GetClientRect(link, &client);
    // Releasing the capture brings WM_CAPTURECHANGED, whose handler repaints in the idle colour,
    // so no repaint is needed here.
    if (x < 0 || y < 0 || x >= client.right || y >= client.bottom) ReleaseCapture(); // gone out
    return 0;
}

LRESULT onLeftButtonUp(HWND link) {
    int control = GetDlgCtrlID(link);
    SendMessageA(topLevelOf(link), WM_COMMAND, MAKEWPARAM(control, 0),
                 reinterpret_cast<LPARAM>(link));
    return 0;
}

// An underlined copy of `font` (the system's default GUI font when none), or none.
HFONT underlinedCopy(HFONT font) {
    LOGFONTA face{};
    HGDIOBJ source = font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT);
    // A handle that is no font gives none; paintLink then falls back to the font as it was given.
    if (!GetObjectA(source, sizeof face, &face)) return nullptr;
    face.lfUnderline = TRUE;
    return CreateFontIndirectA(&face);
}

void dropLinkFace(ControlRecord& record) {
    // The link owns the copy alone; linkFont is the caller's and is not deleted. Clearing the
    // field keeps a later paint or drop away from a deleted font.
    if (record.linkFace) DeleteObject(record.linkFace);
    record.linkFace = nullptr;
}

void paintLink(HWND link, HDC dc, const RECT& area) {
    ControlRecord* record = controlRecordOf(link);
    HWND parent = GetParent(link);
    // The parent supplies the background brush, as it does for a static control; without one the
    // area is left unfilled.
    auto brush = reinterpret_cast<HBRUSH>(SendMessageA(
        parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(link)));
    if (brush) FillRect(dc, &area, brush);
    std::string text = windowText(link, LINK_TEXT_LIMIT);
    SavedDcState saved(dc);
    // The font must be selected before the text is measured below, since the extent depends on it.
    // With neither font set, the DC keeps the one it has.
    if (record && (record->linkFace || record->linkFont))
        SelectObject(dc, record->linkFace ? record->linkFace : record->linkFont);
    SetBkMode(dc, TRANSPARENT);
    RECT client{};
    GetClientRect(link, &client);
    SIZE extent{};
    // A text 60 pixels wide in a link 100 wide starts at x = 20.
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    // Centred; a text wider than the link starts at its left edge.
    const int x = extent.cx < client.right ? (client.right - extent.cx) / 2 : 0;
    if (!IsWindowEnabled(link)) {
        DrawStateA(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(text.c_str()),
                   static_cast<WPARAM>(text.size()), x, 0, 0, 0, DST_TEXT | DSS_DISABLED);
        return;
    }
    bool hovered = GetCapture() == link;
    SetTextColor(dc, hovered && record ? static_cast<COLORREF>(record->value) : LINK_IDLE_COLOUR);
    TextOutA(dc, x, 0, text.c_str(), static_cast<int>(text.size()));
}

LRESULT onPaint(HWND link) {
    PaintDc dc(link);
    paintLink(link, dc.get(), dc.area());
    return 0;
}

LRESULT onSetFont(HWND link, WPARAM wParam, LPARAM lParam) {
    if (ControlRecord* record = controlRecordOf(link)) {
        // The font is kept as given, so WM_GETFONT answers 0 after a null font even though the
        // link then draws with a copy of the default GUI font. The old copy is dropped before the
        // new one is made, or it would leak with each change.
        record->linkFont = reinterpret_cast<HFONT>(wParam);
        dropLinkFace(*record);
        record->linkFace = underlinedCopy(record->linkFont);
    }
    // The low word of lParam is the sender's redraw flag.
    if (LOWORD(lParam)) repaint(link, true);
    return 0;
}

LRESULT onGetFont(HWND link) {
    ControlRecord* record = controlRecordOf(link);
    return record ? reinterpret_cast<LRESULT>(record->linkFont) : 0;
}

LRESULT repaintAfterDefault(HWND link, UINT message, WPARAM wParam, LPARAM lParam) {
    // The default procedure goes first: for WM_SETTEXT it stores the text that the immediate
    // repaint reads back.
    LRESULT result = DefWindowProcA(link, message, wParam, lParam);
    repaint(link, true);
    return result;
}

LRESULT handleLinkMessage(HWND link, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETCURSOR:
        return onSetCursor();
    case WM_MOUSEMOVE:
        return onMouseMove(link, lParam);
    case WM_CAPTURECHANGED:
        repaint(link, false);
        return 0;
    case WM_LBUTTONUP:
        return onLeftButtonUp(link);
    case WM_PAINT:
        return onPaint(link);
    case WM_PRINTCLIENT: {
        RECT client{};
        GetClientRect(link, &client);
        // The caller's DC comes in wParam, so there is no paint cycle to begin or end.
        paintLink(link, reinterpret_cast<HDC>(wParam), client);
        return 0;
    }
    case WM_SETFONT:
        return onSetFont(link, wParam, lParam);
    case WM_GETFONT:
        return onGetFont(link);
    case WM_SETTEXT:
    case WM_ENABLE:
        return repaintAfterDefault(link, message, wParam, lParam);
    // The second click of a double click is ignored here, but the button release after it still
    // reaches onLeftButtonUp, so a double click sends two commands.
    case WM_LBUTTONDBLCLK:
    case WM_COMMAND:
        return 0;
    case WM_NCDESTROY:
        // WM_NCDESTROY is the last message a window gets, so no later paint can need the copy.
        if (ControlRecord* record = controlRecordOf(link)) dropLinkFace(*record);
        return DefWindowProcA(link, message, wParam, lParam);
    default:
        return DefWindowProcA(link, message, wParam, lParam);
    }
}

LRESULT CALLBACK hyperlinkProcedure(HWND link, UINT message, WPARAM wParam, LPARAM lParam) {
    return guardedProcedure(0, [&] { return handleLinkMessage(link, message, wParam, lParam); });
}

} // namespace

HWND createHyperLink(int control, int x, int y, int width, int height, const std::string& text,
                     COLORREF colour) {
    return createControl({.control = control,
                          .kind = &HYPERLINK_KIND,
                          .className = "STATIC",
                          .text = text.c_str(),
                          .style = HYPERLINK_STYLE,
                          .x = x,
                          .y = y,
                          .width = width,
                          .height = height,
                          .procedure = hyperlinkProcedure,
                          .value = static_cast<intptr_t>(colour)});
}

} // namespace kelp
