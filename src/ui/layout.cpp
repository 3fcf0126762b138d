// What is where in LauncherApp's window: a canvas filling it, with the top bar, the account panel,
// the play panel and the footer on it, every widget bound to its form value and every button wired
// to its action.

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "app/form_values.h"
#include "app/key_change.h"
#include "core/paths.h"
#include "core/text.h"
#include "sign/fingerprint.h"
#include "sign/key_pins.h"
#include "ui/elided_label.h"
#include "ui/event_hook.h"
#include "ui/form_bindings.h"
#include "ui/initial_form_values.h"
#include "ui/launcher_app.h"
#include "ui/qt_text.h"
#include "ui/scrolling_panel.h"
#include "ui/stack.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace qv {
namespace {

// The most the status line shows of a text before "…more" takes over.
constexpr std::size_t STATUS_CHARACTERS = 400;
constexpr std::size_t STATUS_LINES = 8;
// Around each row of the advanced settings: close enough that they all fit beside LAUNCH GAME at the
// smallest size of the window.
constexpr QMargins SETTINGS_ROW_MARGINS{8, 1, 8, 1};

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
  add_field_values(form_, state_.config_snapshot());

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

  // Its labels give up width, cut with "…", where the window is too narrow for them all.
  auto* status = new QWidget(_top_window);
  Stack status_row(status, Qt::Horizontal);
  const auto bound_label = [&](std::string_view var, std::string_view colour, int after) {
    ElidedLabel* label = make_elided_label(status, colour, 9);
    label->setObjectName(to_qstring(var));
    bind_label(form_, var, label);
    status_row.add(label, 0, after, Qt::AlignVCenter);
  };
  bound_label(form_value::TOP_STATUS, "muted", 14);
  bound_label(form_value::TOP_DOWNLOADS, "muted", 14);
  top_signing_ = make_elided_label(status, "muted", 9);
  top_signing_->setObjectName(QStringLiteral("top_signing"));
  top_signing_->hide();
  // Its gap to the next label is its own margin, so that nothing is left of it while hidden.
  top_signing_->setContentsMargins(0, 0, 14, 0);
  status_row.add(top_signing_, 0, 0, Qt::AlignVCenter);
  bound_label(form_value::LOGGED_IN, "cyan", 10);
  status_row.add(_ghost_button(status, QStringLiteral("Check"), [this] { refresh_status(); }), 0, 0, Qt::AlignVCenter);
  bar.add(status, 12, 12, Qt::AlignVCenter);
  bar.space(0);  // keeps the status group's margin on its right

  _top_window->move(0, 0);
  _follow_natural_size(_top_window);
}

void LauncherApp::_build_left_panel() {
  auto* panel = new ScrollingPanel(canvas, QStringLiteral("left_panel"), QStringLiteral("Account"));
  _left_window = panel;
  QWidget* content = panel->content();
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
  bind_label(form_, form_value::ENV_VERSION, version);
  live_row.add(version, 12, 0, Qt::AlignVCenter);
  live_row.end();
  environment_box.add(live, 4);
  environment_box.add(make_label(environment, QStringLiteral("Server address"), "muted", 8), 8, 0, Qt::AlignLeft);
  QLineEdit* server_entry = _styled_entry(environment, form_value::SERVER_ADDRESS, std::nullopt, 32);
  server_entry->setAccessibleName(QStringLiteral("Server address"));
  environment_box.add(server_entry, 2, 4);
  auto* remember_server_row = new QWidget(environment);
  Stack remember_server(remember_server_row, Qt::Horizontal);
  QCheckBox* remember_server_box = make_check_box(remember_server_row, QStringLiteral("Remember server"));
  bind_check_box(form_, form_value::REMEMBER_SERVER, remember_server_box);
  remember_server.add(remember_server_box);
  remember_server.end();
  environment_box.add(remember_server_row);
  stack.add(environment, 0, 12);

  // Account box: user name and password side by side, then the remember box and the two buttons.
  auto* account = new QWidget(content);
  Stack account_box(account, Qt::Vertical);
  auto* columns = new QWidget(account);
  Stack columns_row(columns, Qt::Horizontal);
  const auto column = [&](const QString& caption, const QString& name, std::string_view var, std::optional<QChar> show,
                          int after) {
    auto* cell = new QWidget(columns);
    Stack cell_stack(cell, Qt::Vertical);
    cell_stack.add(make_label(cell, caption, "muted", 8, true), 0, 0, Qt::AlignLeft);
    QLineEdit* entry = _styled_entry(cell, var, show, 28);
    entry->setAccessibleName(name);
    cell_stack.add(entry, 2);
    columns_row.add(cell, 0, after, {}, 1);
    return entry;
  };
  column(QStringLiteral("USERNAME"), QStringLiteral("Username"), form_value::USER, std::nullopt, 8);
  QLineEdit* password_entry =
      column(QStringLiteral("PASSWORD"), QStringLiteral("Password"), form_value::PASSWORD, QLatin1Char('*'), 0);
  account_box.add(columns);

  auto* login_row_widget = new QWidget(account);
  Stack login_row(login_row_widget, Qt::Horizontal);
  QCheckBox* remember_user_box = make_check_box(login_row_widget, QStringLiteral("Remember username"));
  bind_check_box(form_, form_value::REMEMBER_USER, remember_user_box);
  login_row.add(remember_user_box);
  login_row.layout()->addStretch(1);
  login_row.add(
      _ghost_button(login_row_widget, QStringLiteral("Log in"), [this] { _bg([this] { actions_.do_login(); }); }));
  login_row.add(
      _ghost_button(login_row_widget, QStringLiteral("Register"), [this] { _bg([this] { actions_.do_register(); }); }),
      6);
  account_box.add(login_row_widget, 8);
  stack.add(account, 0, 10);
  // Enter in the password field logs in, as the "Log in" button does.
  QObject::connect(password_entry, &QLineEdit::returnPressed, password_entry,
                   [this] { _bg([this] { actions_.do_login(); }); });

  // A long status (a server's page, a failure with its causes) is cut to a few lines and "…more"
  // opens it whole, so the panel never grows past the window with the text's end out of view.
  QLabel* status_line = make_wrapped_label(content, "text", 9);
  status_line->setObjectName(QStringLiteral("status_line"));
  status_line->setTextFormat(Qt::PlainText);
  stack.add(status_line, 4, 0, Qt::AlignLeft);
  // Below it, "…more" when the text was cut, and at the right the report for the host, which
  // carries the failures the status line showed.
  auto* status_actions = new QWidget(content);
  Stack status_row(status_actions, Qt::Horizontal);
  QPushButton* more = _ghost_button(status_actions, QStringLiteral("…more"), [this] {
    hooks_.show_dialog(root.get(), DialogKind::information, to_qstring(PRODUCT_NAME),
                       to_qstring(form_.text(std::string(form_value::STATUS))));
  });
  more->setObjectName(QStringLiteral("status_more"));
  more->setAccessibleName(QStringLiteral("Show the whole status"));
  status_row.add(more);
  status_row.layout()->addStretch(1);
  status_row.add(_report_button(status_actions), 8);
  stack.add(status_actions, 4);
  const auto show_status = [this, status_line = QPointer<QLabel>(status_line), more = QPointer<QPushButton>(more)] {
    if (!status_line || !more) return;
    const std::string whole = form_.text(std::string(form_value::STATUS));
    const std::string shown = displayable_text(whole, LineBreaks::keep, STATUS_CHARACTERS, STATUS_LINES);
    status_line->setText(to_qstring(shown));
    more->setVisible(shown != whole);
  };
  show_status();
  form_.observe(std::string(form_value::STATUS), show_status);
  stack.end();

  _left_window->move(36, 360);
  _follow_natural_size(_left_window);
}

void LauncherApp::_build_right_panel() {
  auto* panel = new ScrollingPanel(canvas, QStringLiteral("right_panel"), QStringLiteral("Play"));
  _right_window = panel;
  QWidget* content = panel->content();
  Stack stack(content, Qt::Vertical);

  play_btn = _ghost_button(
      content, QStringLiteral("▶  LAUNCH GAME"), [this] { _bg([this] { actions_.launch(false); }); }, true);
  stack.add(play_btn, 0, 10);

  auto* actions = new QWidget(content);
  Stack actions_row(actions, Qt::Horizontal);
  host_btn = _ghost_button(actions, QStringLiteral("Host / Solo"), [this] { _bg([this] { actions_.launch(true); }); });
  actions_row.add(host_btn);
  actions_row.add(_ghost_button(actions, QStringLiteral("Download / Update"),
                                [this] { _bg([this] { actions_.ensure_game_installed(Force::yes); }); }),
                  8);
  actions_row.add(
      _ghost_button(actions, QStringLiteral("Browse…"),
                    [this] { _run_here([this] { browse_client(); }, FailureReport::status_line_and_dialog); }),
      8);
  actions_row.end();
  stack.add(actions);

  // The two hints keep room for two lines, so that nothing below them moves as they change.
  QLabel* play_hint = make_wrapped_label(content, "muted", 9, false, 2);
  bind_label(form_, form_value::PLAY_HINT, play_hint);
  stack.add(play_hint, 12, 6, Qt::AlignLeft);

  // The bar with Cancel beside it while a task runs. The row keeps the button's height either way, so
  // nothing below it moves when Cancel shows.
  auto* progress_row_widget = new QWidget(content);
  Stack progress_row(progress_row_widget, Qt::Horizontal);
  progress = new QProgressBar(progress_row_widget);
  progress->setTextVisible(false);
  progress->setAccessibleName(QStringLiteral("Progress"));
  bind_progress_bar(form_, form_value::PROGRESS, progress);
  progress_row.add(progress, 0, 0, Qt::AlignVCenter, 1);
  cancel_btn_ = _ghost_button(progress_row_widget, QStringLiteral("Cancel"), [this] { tasks_.cancel(); });
  cancel_btn_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The gap goes with Cancel when it hides (a layout's spacing skips hidden items); no end(): the bar
  // takes the room left.
  progress_row.layout()->setSpacing(8);
  progress_row.add(cancel_btn_, 0, 0, Qt::AlignVCenter);
  progress_row_widget->setMinimumHeight(cancel_btn_->sizeHint().height());
  cancel_btn_->hide();
  stack.add(progress_row_widget, 0, 2);

  // A download's speed and time left; one line of room kept whether or not it shows.
  QLabel* rate_line = make_label(content, {}, "muted", 8);
  rate_line->setObjectName(QStringLiteral("download_rate"));
  rate_line->setMinimumHeight(rate_line->fontMetrics().height());
  stack.add(rate_line, 0, 4, Qt::AlignLeft);
  rate_line_ = std::make_unique<DownloadRateLine>(rate_line);

  QLabel* client_hint = make_wrapped_label(content, "muted", 8, false, 2);
  bind_label(form_, form_value::CLIENT_HINT, client_hint);
  stack.add(client_hint, 0, 0, Qt::AlignLeft);

  // The toggle, and at the right of its row, while the advanced settings show, the check of the
  // installed files: the settings' own rows keep the room for the settings.
  auto* toggle_row = new QWidget(content);
  Stack toggle_line(toggle_row, Qt::Horizontal);
  adv_toggle = _ghost_button(toggle_row, QStringLiteral("Show advanced settings…"), [this] { _toggle_advanced(); });
  toggle_line.add(adv_toggle);
  toggle_line.layout()->addStretch(1);
  verify_btn_ = _ghost_button(toggle_row, QStringLiteral("Verify game files"),
                              [this] { _bg([this] { actions_.repair_game_files(); }); });
  toggle_line.add(verify_btn_);
  verify_btn_->hide();
  stack.add(toggle_row, 6, 0);

  // The advanced settings, made whole but out of the layout until the toggle shows them.
  adv_frame = make_frame(content, QStringLiteral("advanced_settings"), "panel", "panel_edge");
  Stack advanced(adv_frame, Qt::Vertical, {1, 1, 1, 1});
  _row(adv_frame, QStringLiteral("Auth URL"), form_value::AUTH_URL);
  _row(adv_frame, QStringLiteral("Patches URL"), form_value::PATCHES_URL);
  // The two short fields share a line, so that every row fits beside LAUNCH GAME.
  _speed_limit_field(_row(adv_frame, QStringLiteral("Game port"), form_value::GAME_PORT)->parentWidget());
  _row(adv_frame, QStringLiteral("Health URL"), form_value::GAME_HEALTH);
  _host_key_row(adv_frame);
  _launch_options_row(adv_frame);
  _proxy_row(adv_frame);
  auto* save_row = new QWidget(adv_frame);
  Stack save(save_row, Qt::Horizontal, {8, 3, 8, 3});
  save.add(_move_game_button(save_row));
  save.layout()->addStretch(1);
  save.add(_ghost_button(save_row, QStringLiteral("Save settings"), [this] {
    _run_here([this] { actions_.save_current_config(); }, FailureReport::status_line_and_dialog);
  }));
  advanced.add(save_row);
  adv_gap_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
  stack.layout()->addItem(adv_gap_);
  stack.add(adv_frame);
  adv_frame->hide();
  stack.end();
  right_content_ = stack.layout();

  _right_window->move(560, 360);
  _follow_natural_size(_right_window);
}

void LauncherApp::_build_footer() {
  _footer_id = make_label(canvas, to_qstring(PRODUCT_NAME), "muted", 8);
  _footer_id->setObjectName(QStringLiteral("footer"));
  _footer_id->adjustSize();
  // Placed by its bottom-left corner.
  _footer_id->move(16, 700 - _footer_id->height());
}

QLineEdit* LauncherApp::_row(QWidget* parent, const QString& label, std::string_view var) {
  auto* row = new QWidget(parent);
  Stack line(row, Qt::Horizontal, SETTINGS_ROW_MARGINS);
  parent->layout()->addWidget(row);
  return _add_field(row, label, var);
}

QLineEdit* LauncherApp::_add_field(QWidget* row, const QString& label, std::string_view var) {
  auto* line = static_cast<QBoxLayout*>(row->layout());
  if (line->count() > 0) line->addSpacing(12);
  QLabel* caption = make_label(row, label, "muted");
  caption->setMinimumWidth(12 * caption->fontMetrics().horizontalAdvance(QLatin1Char('0')));
  line->addWidget(caption);
  QLineEdit* entry = _styled_entry(row, var, std::nullopt, 40);
  entry->setAccessibleName(label);
  line->addWidget(entry, 1);
  return entry;
}

void LauncherApp::_host_key_row(QWidget* parent) {
  // The key pinned for the server address, shown when the settings open; and a fingerprint the
  // player got from the host, which the next install checks the host's key against (and takes in
  // place of a pinned key that changed). Not saved: once taken, the key is pinned.
  auto* row = new QWidget(parent);
  Stack line(row, Qt::Horizontal, SETTINGS_ROW_MARGINS);
  QLabel* caption = make_label(row, to_qstring(HOST_KEY_CAPTION), "muted");
  caption->setMinimumWidth(12 * caption->fontMetrics().horizontalAdvance(QLatin1Char('0')));
  line.add(caption);
  auto* given = new QLineEdit(row);
  given->setObjectName(QStringLiteral("given_host_key"));
  // Drawn as the rows' entries above it are.
  given->setFont(ui_font(11));
  given->setStyleSheet(entry_style_sheet());
  given->setFrame(false);
  given->setAccessibleName(to_qstring(HOST_KEY_CAPTION));
  given->setPlaceholderText(QStringLiteral("fingerprint from the host"));
  QObject::connect(given, &QLineEdit::textChanged, row, [this](const QString& text) {
    const std::string typed(trim(to_utf8(text)));
    // Text that is no fingerprint is kept as typed: the install then says it is not the host's key.
    state_.set_key_trust({.given_fingerprint = normal_fingerprint(typed).value_or(typed)});
  });
  line.add(given, 0, 0, {}, 1);
  parent->layout()->addWidget(row);
  // In a row of its own with the rows' side margins, so that it starts where their captions do.
  auto* pinned_row = new QWidget(parent);
  Stack pinned_line(pinned_row, Qt::Horizontal, {8, 0, 8, 2});
  QLabel* pinned = make_label(pinned_row, QString(), "muted", 8);
  pinned->setObjectName(QStringLiteral("pinned_host_key"));
  pinned->setTextFormat(Qt::PlainText);
  pinned->setWordWrap(true);
  pinned_line.add(pinned, 0, 0, {}, 1);
  parent->layout()->addWidget(pinned_row);
}

void LauncherApp::_show_pinned_key() {
  auto* label = adv_frame->findChild<QLabel*>(QStringLiteral("pinned_host_key"));
  if (label == nullptr) return;
  const auto pin = pinned_key(state_.key_pins_path(), state_.fields.text(form_value::SERVER_ADDRESS));
  label->setText(pin ? QStringLiteral("Pinned key: ") + to_qstring(key_fingerprint(pin->key))
                     : QStringLiteral("Pinned key: none (the host has not signed a build you installed)"));
}

void LauncherApp::_toggle_advanced() {
  _adv_visible = !_adv_visible;
  adv_gap_->changeSize(0, _adv_visible ? 4 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
  adv_frame->setVisible(_adv_visible);
  verify_btn_->setVisible(_adv_visible);
  right_content_->invalidate();
  adv_toggle->setText(_adv_visible ? QStringLiteral("Hide advanced settings")
                                   : QStringLiteral("Show advanced settings…"));
  if (_adv_visible) _show_pinned_key();
  // The settings open below the fold of the panel: bring them, and "Save settings", into view.
  if (_adv_visible) scroll_into_view(adv_frame);
}

void LauncherApp::_follow_natural_size(QWidget* item) {
  item->adjustSize();
  EventHook::attach(item, [this, item](QEvent& event) {
    if (event.type() == QEvent::LayoutRequest && !panels_laid_out_) item->adjustSize();
  });
}

}  // namespace qv
