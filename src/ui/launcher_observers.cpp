// What the window does on its own, wired once the layout stands: leaving the server field, edits of
// the sign-in fields, the service status values, and the window's resizes.

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "app/form_values.h"
#include "sign/invite_link.h"
#include "ui/backdrop.h"
#include "ui/backdrop_painter.h"
#include "ui/event_hook.h"
#include "ui/launcher_app.h"
#include "ui/qt_text.h"

namespace qv {

void LauncherApp::_attach_observers() {
  auto* server_entry = canvas->findChild<QLineEdit*>(to_qstring(form_value::SERVER_ADDRESS));
  EventHook::attach(server_entry, [this](QEvent& event) {
    if (event.type() == QEvent::FocusOut && _take_link_in_server_field())
      _run_here([this] { actions_.sync_from_server_field(); }, FailureReport::status_line);
  });
  server_before_link_ = form_.text(form_value::SERVER_ADDRESS);
  form_.observe(form_value::SERVER_ADDRESS, [this] {
    const std::string typed = form_.text(form_value::SERVER_ADDRESS);
    if (!is_invite_link(typed)) server_before_link_ = typed;
    // The pinned key shown is the one for the address in the field.
    if (_adv_visible) _show_pinned_key();
  });
  form_.observe(form_value::USER, [this] { _refresh_play_state(); });
  form_.observe(form_value::PASSWORD, [this] { _refresh_play_state(); });
  for (const std::string_view status : {form_value::AUTH_STATUS, form_value::GAME_STATUS, form_value::PATCHES_STATUS}) {
    form_.observe(status, [this] { _sync_top_bar(); });
  }
  // The painter watches the window's own size and position changes (the resize debounce) from now on.
  backdrop_ =
      new BackdropPainter(root.get(), BackdropChrome{canvas, _top_window, _left_window, _right_window, _footer_id},
                          [this](int width, int height) {
                            panels_laid_out_ = true;  // the chrome gets its sizes from here on
                            return load_backdrop(width, height, state_.app_dir);
                          });
  QTimer::singleShot(50, root.get(), [this] { _paint_backdrop(root->width(), root->height()); });
}

}  // namespace qv
