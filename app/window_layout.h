#pragma once
// Where the main window's controls stand at any size of the window.
//
// The template (102) places every control at a fixed spot of a 600 x 620 window; at that size
// the window still looks exactly so, with a status line added below.  A larger window gives
// the list every extra row but a quarter, which goes to the detail area: the photo grows with
// it (keeping its 90:110 shape) and the detail rows and buttons spread over its height.  Extra
// width widens the detail boxes and the list; the buttons keep to the right edge.  A smaller
// window (a high scale factor on a small screen) shortens the list down to a few rows, so that
// every control stays on the screen.  No Qt.

namespace vantor {

struct LayoutRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const LayoutRect&) const = default;
};

inline constexpr int template_width = 600;
inline constexpr int template_height = 620;
// The status line under the list.
inline constexpr int status_line_height = 22;
// The smallest window: the details, three rows of the list and the status line.
inline constexpr int minimum_window_width = 600;
inline constexpr int minimum_window_height = 340;
// The first size: the template's and the status line.
inline constexpr int initial_window_width = template_width;
inline constexpr int initial_window_height = template_height + status_line_height;

class WindowLayout {
public:
    // The arrangement for a client area of width x height (at least the minimum).
    WindowLayout(int width, int height);

    // A control of the details area at its template rectangle `at`: where it stands now.
    LayoutRect detail(const LayoutRect& at) const;
    // The list, the group frame around the details, the status line.
    LayoutRect list() const;
    LayoutRect details_frame() const;
    LayoutRect status_line() const;
    // How much taller the details area is than in the template.
    int detail_growth() const { return growth_; }

private:
    int map_x(int x) const;
    int map_left_y(int y) const;  // photo and memo column
    int map_right_y(int y) const; // detail rows and buttons

    int width_;
    int height_;
    int growth_ = 0;      // extra height of the details area
    int photo_extra_ = 0; // extra width of the photo
    int spread_ = 0;      // extra width shared by the two columns of boxes
};

} // namespace vantor
