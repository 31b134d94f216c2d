#pragma once
// Drawing a photo file onto any QPainter target (a widget, or a QImage in the tests).
// Qt Gui only.  Called from the user-interface thread; nothing here throws.
//
// The file is read only when it is a regular file (no link at its name followed, no waiting on
// a FIFO), its format decided by its content (a ".jpg" holding a BMP is drawn; BMP, JPEG and PNG
// only), and stretched smoothly over the whole target rectangle: the aspect ratio is not kept,
// the picture always fills the frame.
//
// The photo store is written by others, so a photo costs bounded time and memory whatever it
// holds: at most photo_file_limit bytes are read, a picture that declares more than
// photo_pixel_limit pixels is not decoded unless its format decodes it scaled down (JPEG), the
// decoder may allocate at most photo_allocation_limit_mb, and a picture larger than
// photo_kept_side on a side is kept reduced to it (aspect kept) before it is stretched.

#include "platform/files.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <string>

class QPainter;
class QRect;

namespace vantor {

inline constexpr int photo_drawn = 0;         // drawn, or nothing to draw (empty path)
inline constexpr int photo_copy_failed = -1;  // the painter could not draw
inline constexpr int photo_not_an_image = -2; // the file could not be read as an image
inline constexpr int photo_no_target = -3;    // empty target rectangle
inline constexpr int photo_too_large = -4;    // the picture is over the caps: not decoded

inline constexpr std::size_t photo_file_limit = 16u << 20;
inline constexpr std::int64_t photo_pixel_limit = 4096LL * 4096;
inline constexpr int photo_allocation_limit_mb = 128;
inline constexpr int photo_kept_side = 1024;

// A photo file decoded within the caps: `image` is null unless `result` is photo_drawn.
struct PhotoImage {
    QImage image;
    int result = photo_not_an_image;
};

// Reads and decodes the file at `path` (a program path text).  The empty path gives a null
// image with photo_drawn (nothing to draw).
PhotoImage load_photo_image(const std::string& path);

// Stretches `photo` over `target`.  Results as above; a photo that did not load gives its own
// result and draws nothing.
int draw_photo_image(const PhotoImage& photo, QPainter& painter, const QRect& target);

// Loads the file at `path` and draws it over `target` (no caching).  Results as above.
int draw_photo_file(const std::string& path, QPainter& painter, const QRect& target);

// The paint step, without caching: draws displayed_photo_path(current_path), that is the current
// photo, or ".\none.bmp" when the current photo does not exist.  Returns draw_photo_file's
// result, which the window ignores.
int paint_photo(const std::string& current_path, QPainter& painter, const QRect& target);

// The paint step of a window's photo frame, which repaints far more often than its photo
// changes: the file is decoded once and kept until the displayed path or the file at it changes
// (another file renamed into place, the file written again, FileStamp), and the stretched
// picture is kept until the target's size changes.  Each paint still looks at the name, so that a
// photo that appears, changes or goes away shows at the next repaint.  Owned by the window; one
// thread.
class PhotoFrameCache {
public:
    // paint_photo(current_path, ...) with the decoded and stretched pictures kept.
    int paint(const std::string& current_path, QPainter& painter, const QRect& target);

    // How many times a file was decoded (the tests count them).
    int decodes() const { return decodes_; }

private:
    std::string path_;
    std::optional<FileStamp> stamp_;
    PhotoImage photo_;
    QImage stretched_;
    int decodes_ = 0;
};

} // namespace vantor
