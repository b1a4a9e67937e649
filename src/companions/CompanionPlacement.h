#pragma once

namespace pavona {

// Geometry in screen pixels, as the companion modules receive it.
struct ScreenPoint {
    int x = 0;
    int y = 0;
    friend constexpr bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// A rectangle given by its origin and extent (QRect::right() is one less than the right edge the
// modules expect; this type keeps the two from being mixed up).
struct ScreenArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The rectangle "MoveNetWindow" takes: right and bottom are the first pixel outside.
struct WindowRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend constexpr bool operator==(const WindowRect&, const WindowRect&) = default;
};

// The arguments of the recording module's "OpenDlg".
struct RecordDlgOpenArgs {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    const char* text = nullptr;
    const char* name = nullptr;
};

inline constexpr int kRecordDlgWidth = 420;
inline constexpr int kRecordDlgHeight = 500;
// Tells the recorder who opened it; the recorder gives it no other meaning.
inline constexpr const char* kRecordDlgText = "PANEL";
inline constexpr const char* kRecordDlgName = "QOZ RT5";
// The recording window overlaps the panel's right edge by this much when it follows a move.
inline constexpr int kRecordDlgOverlap = 5;

// "OpenDlg" opens the recording window at the right and top edge of the panel's client area.
[[nodiscard]] constexpr RecordDlgOpenArgs recordDlgOpenArgs(const ScreenArea& panelClientArea)
{
    return {panelClientArea.left + panelClientArea.width,
            panelClientArea.top,
            kRecordDlgWidth,
            kRecordDlgHeight,
            kRecordDlgText,
            kRecordDlgName};
}

// "SetDlgPos" after a move of the panel: the panel's new client-area top-left corner and its outer
// width as fixed at start-up (`PanelWidth`).
[[nodiscard]] constexpr ScreenPoint recordDlgPos(const ScreenPoint& newClientTopLeft, int panelWidth)
{
    return {newClientTopLeft.x + panelWidth - kRecordDlgOverlap, newClientTopLeft.y};
}

// "MoveNetWindow" gets the panel's outer window rectangle.
[[nodiscard]] constexpr WindowRect windowRect(const ScreenArea& frame)
{
    return {frame.left, frame.top, frame.left + frame.width, frame.top + frame.height};
}

}  // namespace pavona
