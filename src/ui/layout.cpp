// The content of LauncherApp's window: a canvas filling it, with the top bar, the account panel,
// the play panel and the footer on it, every widget bound to its form value and every button
// wired to its action.

#include <QBoxLayout>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <algorithm>

#include "core/json_text.h"
#include "ui/backdrop.h"
#include "ui/backdrop_painter.h"
#include "ui/event_hook.h"
#include "ui/form_bindings.h"
#include "ui/launcher_app.h"
#include "ui/qt_text.h"
#include "ui/theme.h"

namespace qv {
namespace {

// Wrapped labels break their lines at this width.
constexpr int WRAP_WIDTH = 380;

// A label that wraps at WRAP_WIDTH and is otherwise as wide as its longest line. It asks for the
// height of its text at that width, so that the panels' natural size shows every line.
class WrappedLabel : public QLabel {
 public:
  using QLabel::QLabel;

  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    int longest = 0;
    for (const QString& line : text().split(QLatin1Char('\n'))) {
      longest = std::max(longest, metrics.horizontalAdvance(line));
    }
    const int width = std::min(longest + 2 * margin() + 1, WRAP_WIDTH);
    return {width, QLabel::heightForWidth(width)};
  }
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
  bool hasHeightForWidth() const override { return false; }
};

QLabel* make_label(QWidget* parent, const QString& text, std::string_view colour, std::optional<int> points = {},
                   bool bold = false) {
  auto* label = new QLabel(text, parent);
  if (points) label->setFont(ui_font(*points, bold));
  label->setStyleSheet(label_style_sheet(colour));
  return label;
}

QLabel* make_wrapped_label(QWidget* parent, std::string_view colour, int points, bool bold = false) {
  auto* label = new WrappedLabel(parent);
  label->setWordWrap(true);
  label->setMaximumWidth(WRAP_WIDTH);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setFont(ui_font(points, bold));
  label->setStyleSheet(label_style_sheet(colour));
  return label;
}

QFrame* make_frame(QWidget* parent, const QString& name, std::string_view background, std::string_view border = {}) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(name);
  frame->setStyleSheet(frame_style_sheet(name, background, border));
  return frame;
}

QCheckBox* make_check_box(QWidget* parent, const QString& caption) {
  auto* box = new QCheckBox(caption, parent);
  box->setFont(theme_default_font());
  box->setCursor(Qt::PointingHandCursor);
  return box;
}

// Items stacked top to bottom (or left to right), each with the space kept outside it on either
// side; the spaces of two neighbours add up.
class Stack {
 public:
  Stack(QWidget* container, Qt::Orientation orientation, QMargins margins = {})
      : _layout(orientation == Qt::Vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(container))
                                            : new QHBoxLayout(container)) {
    _layout->setContentsMargins(margins);
    _layout->setSpacing(0);
  }

  // `before` and `after` are the spaces above and below (left and right) of the item.
  void add(QWidget* item, int before = 0, int after = 0, Qt::Alignment alignment = {}, int stretch = 0) {
    space(before);
    _layout->addWidget(item, stretch, alignment);
    _pending = after;
  }
  void space(int pixels) {
    if (_pending + pixels > 0) _layout->addSpacing(_pending + pixels);
    _pending = 0;
  }
  // Takes the space that is left over, after the last item.
  void end() {
    space(0);
    _layout->addStretch(1);
  }
  QBoxLayout* layout() const { return _layout; }

 private:
  QBoxLayout* _layout;
  int _pending = 0;
};

// The content area of a floating panel, inside its margins; it fills the panel and grows with it.
QWidget* panel_content(QFrame* panel_frame) {
  Stack panel(panel_frame, Qt::Vertical, {21, 17, 21, 17});
  auto* content = new QWidget(panel_frame);
  panel.add(content, 0, 0, {}, 1);
  return content;
}

}  // namespace

void LauncherApp::_build_ui() {
  canvas = new QWidget(root.get());
  canvas->setObjectName(QStringLiteral("canvas"));
  canvas->setAutoFillBackground(true);
  canvas->setFocusPolicy(Qt::NoFocus);
  QPalette palette = canvas->palette();
  palette.setColor(QPalette::Window, ui_colour("bg"));
  canvas->setPalette(palette);
  auto* fill = new QVBoxLayout(root.get());
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(canvas);

  // The field values, each made from the configuration record before the widget bound to it.
  const auto text_of = [this](std::string_view key) { return member_text(_state.config_snapshot(), key); };
  const auto flag_of = [this](std::string_view key) { return !is_empty_value(_state.config_value(key)); };
  form.add_text("server_address", text_of("game_host"));
  form.add_flag("remember_server", flag_of("remember_server"));
  form.add_text("user_var", text_of("last_username"));
  form.add_text("pass_var", "");
  form.add_flag("remember_user", flag_of("remember_username"));
  form.add_text("client_exe", text_of("client_exe"));
  form.add_text("game_port", text_of("game_port"));
  form.add_text("auth_url", text_of("auth_url"));
  form.add_text("game_health", text_of("game_health_url"));
  form.add_text("patches_url", text_of("patches_url"));

  // Made in stacking order: top bar, left panel, right panel, footer.
  _build_top_bar();
  _build_left_panel();
  _build_right_panel();
  _build_footer();
  _attach_observers();
}

void LauncherApp::_build_top_bar() {
  _top_window = make_frame(canvas, QStringLiteral("top_bar"), "bar");
  _top_window->setFixedHeight(48);
  Stack bar(_top_window, Qt::Horizontal);

  auto* brand = new QWidget(_top_window);
  Stack brand_row(brand, Qt::Horizontal);
  brand_row.add(make_label(brand, QStringLiteral("QUARNVALE"), "text", 12, true), 0, 0, Qt::AlignVCenter);
  brand_row.add(make_label(brand, QStringLiteral("  LAUNCHER"), "cyan", 9), 8, 0, Qt::AlignVCenter);
  bar.add(brand, 16, 16, Qt::AlignVCenter);
  bar.layout()->addStretch(1);

  auto* status = new QWidget(_top_window);
  Stack status_row(status, Qt::Horizontal);
  const auto bound_label = [&](std::string_view var, std::string_view colour, int after) {
    QLabel* label = make_label(status, {}, colour, 9);
    bind_label(form, var, label);
    status_row.add(label, 0, after, Qt::AlignVCenter);
  };
  bound_label("top_status_var", "muted", 14);
  bound_label("top_downloads_var", "muted", 14);
  bound_label("logged_in_var", "cyan", 10);
  status_row.add(_ghost_button(status, QStringLiteral("Check"), [this] { refresh_status(); }), 0, 0, Qt::AlignVCenter);
  bar.add(status, 12, 12, Qt::AlignVCenter);
  bar.space(0);  // keeps the status group's margin on its right

  _top_window->move(0, 0);
  _follow_natural_size(_top_window);
}

void LauncherApp::_build_left_panel() {
  _left_window = make_frame(canvas, QStringLiteral("left_panel"), "panel", "panel_edge");
  QWidget* content = panel_content(_left_window);
  Stack stack(content, Qt::Vertical);

  QLabel* heading = make_wrapped_label(content, "text", 15, true);
  heading->setText(QStringLiteral("Get into the ") + to_qstring(PRODUCT_NAME) + QStringLiteral(" universe"));
  stack.add(heading, 0, 12, Qt::AlignLeft);

  // Environment box.
  QFrame* environment = make_frame(content, QStringLiteral("environment_box"), "panel", "cyan_dim");
  Stack environment_box(environment, Qt::Vertical, {13, 11, 13, 11});
  environment_box.add(make_label(environment, QStringLiteral("GAME ENVIRONMENT"), "cyan", 8, true), 0, 0,
                      Qt::AlignLeft);
  auto* live = new QWidget(environment);
  Stack live_row(live, Qt::Horizontal);
  live_row.add(make_label(live, QStringLiteral("LIVE"), "text", 14, true), 0, 0, Qt::AlignVCenter);
  QLabel* version = make_label(live, {}, "muted", 9);
  bind_label(form, "env_version_var", version);
  live_row.add(version, 12, 0, Qt::AlignVCenter);
  live_row.end();
  environment_box.add(live, 4);
  environment_box.add(make_label(environment, QStringLiteral("Server address"), "muted", 8), 8, 0, Qt::AlignLeft);
  environment_box.add(_styled_entry(environment, "server_address", std::nullopt, 32), 2, 4);
  auto* remember_server_row = new QWidget(environment);
  Stack remember_server(remember_server_row, Qt::Horizontal);
  QCheckBox* remember_server_box = make_check_box(remember_server_row, QStringLiteral("Remember server"));
  bind_check_box(form, "remember_server", remember_server_box);
  remember_server.add(remember_server_box);
  remember_server.end();
  environment_box.add(remember_server_row);
  stack.add(environment, 0, 12);

  // Account box: user name and password side by side, then the remember box and the two buttons.
  auto* account = new QWidget(content);
  Stack account_box(account, Qt::Vertical);
  auto* columns = new QWidget(account);
  Stack columns_row(columns, Qt::Horizontal);
  const auto column = [&](const QString& caption, std::string_view var, std::optional<QChar> show, int after) {
    auto* cell = new QWidget(columns);
    Stack cell_stack(cell, Qt::Vertical);
    cell_stack.add(make_label(cell, caption, "muted", 8, true), 0, 0, Qt::AlignLeft);
    QLineEdit* entry = _styled_entry(cell, var, show, 28);
    cell_stack.add(entry, 2);
    columns_row.add(cell, 0, after, {}, 1);
    return entry;
  };
  column(QStringLiteral("USERNAME"), "user_var", std::nullopt, 8);
  QLineEdit* password_entry = column(QStringLiteral("PASSWORD"), "pass_var", QLatin1Char('*'), 0);
  account_box.add(columns);

  auto* login_row_widget = new QWidget(account);
  Stack login_row(login_row_widget, Qt::Horizontal);
  QCheckBox* remember_user_box = make_check_box(login_row_widget, QStringLiteral("Remember username"));
  bind_check_box(form, "remember_user", remember_user_box);
  login_row.add(remember_user_box);
  login_row.layout()->addStretch(1);
  login_row.add(_ghost_button(login_row_widget, QStringLiteral("Log in"), [this] { _bg([this] { do_login(); }); }));
  login_row.add(_ghost_button(login_row_widget, QStringLiteral("Register"), [this] { _bg([this] { do_register(); }); }),
                6);
  account_box.add(login_row_widget, 8);
  stack.add(account, 0, 10);
  // Enter in the password field logs in, as the "Log in" button does.
  QObject::connect(password_entry, &QLineEdit::returnPressed, password_entry, [this] { _bg([this] { do_login(); }); });

  QLabel* status_line = make_wrapped_label(content, "text", 9);
  bind_label(form, "status_var", status_line);
  stack.add(status_line, 4, 0, Qt::AlignLeft);
  stack.end();

  _left_window->move(36, 360);
  _follow_natural_size(_left_window);
}

void LauncherApp::_build_right_panel() {
  _right_window = make_frame(canvas, QStringLiteral("right_panel"), "panel", "panel_edge");
  QWidget* content = panel_content(_right_window);
  Stack stack(content, Qt::Vertical);

  play_btn = _ghost_button(
      content, QStringLiteral("▶  LAUNCH GAME"), [this] { _bg([this] { launch(false); }); }, true);
  stack.add(play_btn, 0, 10);

  auto* actions = new QWidget(content);
  Stack actions_row(actions, Qt::Horizontal);
  host_btn = _ghost_button(actions, QStringLiteral("Host / Solo"), [this] { _bg([this] { launch(true); }); });
  actions_row.add(host_btn);
  actions_row.add(_ghost_button(actions, QStringLiteral("Download / Update"),
                                [this] { _bg([this] { ensure_game_installed(Force::yes); }); }),
                  8);
  actions_row.add(
      _ghost_button(actions, QStringLiteral("Browse…"),
                    [this] { _run_here([this] { browse_client(); }, FailureReport::status_line_and_dialog); }),
      8);
  actions_row.end();
  stack.add(actions);

  QLabel* play_hint = make_wrapped_label(content, "muted", 9);
  bind_label(form, "play_hint", play_hint);
  stack.add(play_hint, 12, 6, Qt::AlignLeft);

  progress = new QProgressBar(content);
  progress->setTextVisible(false);
  bind_progress_bar(form, "progress_var", progress);
  stack.add(progress, 0, 6);

  QLabel* client_hint = make_wrapped_label(content, "muted", 8);
  bind_label(form, "client_hint", client_hint);
  stack.add(client_hint, 0, 0, Qt::AlignLeft);

  adv_toggle = _ghost_button(content, QStringLiteral("Show advanced settings…"), [this] { _toggle_advanced(); });
  stack.add(adv_toggle, 14, 0, Qt::AlignLeft);

  // The advanced settings, made whole but out of the layout until the toggle shows them.
  adv_frame = make_frame(content, QStringLiteral("advanced_settings"), "panel", "panel_edge");
  Stack advanced(adv_frame, Qt::Vertical, {1, 1, 1, 1});
  _row(adv_frame, QStringLiteral("Auth URL"), "auth_url");
  _row(adv_frame, QStringLiteral("Patches URL"), "patches_url");
  _row(adv_frame, QStringLiteral("Game port"), "game_port");
  _row(adv_frame, QStringLiteral("Health URL"), "game_health");
  auto* save_row = new QWidget(adv_frame);
  Stack save(save_row, Qt::Horizontal, {8, 8, 8, 8});
  save.layout()->addStretch(1);
  save.add(_ghost_button(save_row, QStringLiteral("Save settings"), [this] {
    _run_here([this] { save_current_config(); }, FailureReport::status_line_and_dialog);
  }));
  advanced.add(save_row);
  _adv_gap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
  stack.layout()->addItem(_adv_gap);
  stack.add(adv_frame);
  adv_frame->hide();
  stack.end();
  _right_content = stack.layout();

  _right_window->move(560, 360);
  _follow_natural_size(_right_window);
}

void LauncherApp::_build_footer() {
  _footer_id = make_label(canvas, to_qstring(PRODUCT_NAME), "muted", 8);
  _footer_id->adjustSize();
  // Placed by its bottom-left corner.
  _footer_id->move(16, 700 - _footer_id->height());
}

void LauncherApp::_attach_observers() {
  auto* server_entry = canvas->findChild<QLineEdit*>(QStringLiteral("server_address"));
  EventHook::attach(server_entry, [this](QEvent& event) {
    if (event.type() == QEvent::FocusOut) _run_here([this] { _sync_from_server_field(); }, FailureReport::status_line);
  });
  form.observe("user_var", [this] { _refresh_play_state(); });
  form.observe("pass_var", [this] { _refresh_play_state(); });
  for (const char* status : {"auth_status", "game_status", "patches_status"}) {
    form.observe(status, [this] { _sync_top_bar(); });
  }
  // The painter watches the window's own size and position changes (the resize debounce) from now on.
  _backdrop =
      new BackdropPainter(root.get(), BackdropChrome{canvas, _top_window, _left_window, _right_window, _footer_id},
                          [this](int width, int height) {
                            _panels_laid_out = true;  // the chrome gets its sizes from here on
                            return load_backdrop(width, height, _state.app_dir);
                          });
  QTimer::singleShot(50, root.get(), [this] { _paint_backdrop(root->width(), root->height()); });
}

void LauncherApp::_row(QWidget* parent, const QString& label, std::string_view var) {
  auto* row = new QWidget(parent);
  Stack line(row, Qt::Horizontal, {8, 4, 8, 4});
  QLabel* caption = make_label(row, label, "muted");
  caption->setMinimumWidth(12 * caption->fontMetrics().horizontalAdvance(QLatin1Char('0')));
  line.add(caption);
  line.add(_styled_entry(row, var, std::nullopt, 40), 0, 0, {}, 1);
  parent->layout()->addWidget(row);
}

void LauncherApp::_toggle_advanced() {
  _adv_visible = !_adv_visible;
  _adv_gap->changeSize(0, _adv_visible ? 8 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
  adv_frame->setVisible(_adv_visible);
  _right_content->invalidate();
  adv_toggle->setText(_adv_visible ? QStringLiteral("Hide advanced settings")
                                   : QStringLiteral("Show advanced settings…"));
}

void LauncherApp::_follow_natural_size(QWidget* item) {
  item->adjustSize();
  EventHook::attach(item, [this, item](QEvent& event) {
    if (event.type() == QEvent::LayoutRequest && !_panels_laid_out) item->adjustSize();
  });
}

}  // namespace qv
