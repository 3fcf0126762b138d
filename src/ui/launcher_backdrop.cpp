// The window's icon and backdrop, from the branding pictures.

#include "ui/backdrop_painter.h"
#include "ui/branding.h"
#include "ui/launcher_app.h"

namespace qv {

void LauncherApp::_apply_window_icon() { _brand_images = apply_window_icon(root.get(), state_.app_dir); }

void LauncherApp::_paint_backdrop(int width, int height) { backdrop_->paint(width, height); }

}  // namespace qv
