/*
 * Fits each template rectangle of the main window to the current client size by stretching it
 * piecewise along straight lines. The constructor fixes three amounts once: growth_, which is a
 * quarter of the extra height; photo_extra_, the width that keeps the photo's shape at that
 * height; and spread_, the rest of the extra width, which the two columns of boxes share. map_x
 * shifts or stretches an x by the band it falls in, and the two y maps do the same for the photo
 * column and the detail rows. detail() picks between them, while list(), details_frame() and
 * status_line() follow from growth_ and the size alone.
 */
#include "app/window_layout.h"

#include <algorithm>

namespace vantor {
namespace {

// Landmarks of the template, in its own pixels.
constexpr int photo_left = 16;
constexpr int photo_top = 22;
constexpr int photo_width = 90;
constexpr int photo_height = 110;
constexpr int left_column_end = 110; // what lies left of this is the photo and memo column
constexpr int first_box_left = 174;
constexpr int first_box_width = 134;
constexpr int second_box_left = 376;
constexpr int second_box_width = 110;
constexpr int rows_top = 22;
constexpr int rows_bottom = 208;
constexpr int list_top = 220;
constexpr int list_margin = 20;

} // namespace

WindowLayout::WindowLayout(int width, int height)
    : width_(std::max(width, minimum_window_width)),
      height_(std::max(height, minimum_window_height)) {
    const int extra_width = width_ - template_width;
    const int extra_height = height_ - initial_window_height;
    // A window no taller than the first size gets no growth, so only the list shrinks. At 800 x
    // 842 the extra height of 200 gives a growth of 50.
    growth_ = std::max(0, extra_height / 4);
    // The photo keeps its shape: it may not grow wider than the window did.
    growth_ = std::min(growth_, extra_width * photo_height / photo_width);
    // For that example, the cap of 200*110/90 = 244 leaves growth at 50. The photo becomes
    // 160*90/110 = 130 wide, so photo_extra_ is 40 and spread_ is 160, which is 80 for each column
    // of boxes.
    photo_extra_ = (photo_height + growth_) * photo_width / photo_height - photo_width;
    spread_ = extra_width - photo_extra_;
}

int WindowLayout::map_x(int x) const {
    // Any odd pixel goes to the second column, so the template's right edge lands exactly on the
    // window's: 600 maps to 600 + 40 + 160 = 800.
    const int first_spread = spread_ / 2;
    const int second_spread = spread_ - first_spread;
    if (x <= photo_left) {
        return x;
    }
    if (x <= photo_left + photo_width) {
        return photo_left + (x - photo_left) * (photo_width + photo_extra_) / photo_width;
    }
    if (x <= first_box_left) {
        return x + photo_extra_;
    }
    if (x <= first_box_left + first_box_width) {
        return first_box_left + photo_extra_ +
               (x - first_box_left) * (first_box_width + first_spread) / first_box_width;
    }
    if (x <= second_box_left) {
        return x + photo_extra_ + first_spread;
    }
    if (x <= second_box_left + second_box_width) {
        return second_box_left + photo_extra_ + first_spread +
               (x - second_box_left) * (second_box_width + second_spread) / second_box_width;
    }
    return x + photo_extra_ + spread_;
}

int WindowLayout::map_left_y(int y) const {
    if (y <= photo_top) {
        return y;
    }
    if (y <= photo_top + photo_height) {
        // Only the photo's own band stretches; everything below it moves down by the whole growth.
        return photo_top + (y - photo_top) * (photo_height + growth_) / photo_height;
    }
    return y + growth_;
}

int WindowLayout::map_right_y(int y) const {
    if (y <= rows_top) {
        return y;
    }
    if (y <= rows_bottom) {
        const int span = rows_bottom - rows_top;
        // With a growth of 50, the 186-pixel span of the rows becomes 236, so y = 208 maps to 258.
        return rows_top + (y - rows_top) * (span + growth_) / span;
    }
    return y + growth_;
}

LayoutRect WindowLayout::detail(const LayoutRect& at) const {
    const int left = map_x(at.x);
    const int right = map_x(at.x + at.width);
    // Controls in the photo and memo column grow taller with the photo.
    if (at.x < left_column_end) {
        const int top = map_left_y(at.y);
        return {left, top, right - left, map_left_y(at.y + at.height) - top};
    }
    // Boxes and buttons keep their height; their rows spread over the taller area.
    return {left, map_right_y(at.y), right - left, at.height};
}

LayoutRect WindowLayout::details_frame() const {
    return {8, 4, width_ - 16, rows_bottom + growth_};
}

LayoutRect WindowLayout::list() const {
    const int top = list_top + growth_;
    // At the minimum size of 600 x 340, the list runs from 220 to 298, which is 78 pixels high.
    const int bottom = height_ - status_line_height - list_margin;
    return {list_margin, top, width_ - 2 * list_margin, bottom - top};
}

LayoutRect WindowLayout::status_line() const {
    return {0, height_ - status_line_height, width_, status_line_height};
}

} // namespace vantor
