#pragma once
// Drawing a photo file onto any QPainter target (a widget, or a QImage in the tests).
// Qt Gui only.  Called from the user-interface thread; nothing here throws.
//
// The file is read at every call, its format decided by its content (a ".jpg" holding a BMP
// is drawn), and stretched smoothly over the whole target rectangle: the aspect ratio is not
// kept, the picture always fills the frame.  Nothing is cached between calls.

#include <string>

class QPainter;
class QRect;

namespace vantor {

inline constexpr int photo_drawn = 0;         // drawn, or nothing to draw (empty path)
inline constexpr int photo_copy_failed = -1;  // the painter could not draw
inline constexpr int photo_not_an_image = -2; // the file could not be read as an image
inline constexpr int photo_no_target = -3;    // empty target rectangle

// Draws the file at `path` (a program path text) over `target`.  Results as above.
int draw_photo_file(const std::string& path, QPainter& painter, const QRect& target);

// The paint step: draws displayed_photo_path(current_path), that is the current photo, or
// ".\none.bmp" when the current photo does not exist.  Returns draw_photo_file's result,
// which the window ignores.
int paint_photo(const std::string& current_path, QPainter& painter, const QRect& target);

} // namespace vantor
