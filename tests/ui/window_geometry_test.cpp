// The window stays usable in every state at every size: no control is squeezed below its natural
// height, none overlaps another, and every button can be seen, if need be by scrolling its panel.

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <functional>

#include "app/play_state.h"
#include "app/predownload_flow.h"
#include "launcher_fixture.h"
#include "sign/key_pins.h"
#include "ui/panel_layout.h"
#include "ui/state_wait.h"

using qv::testing_support::LauncherFixture;

namespace {

using State = std::function<void(LauncherFixture&)>;

// Shaped like the message of a game that exits at once, the longest status the launcher shows,
// with the long paths of a player's Windows folders.
const char* const EARLY_EXIT_STATUS =
    "The game process started but exited immediately (exit code 3221225781).\n\nLaunch log:\n"
    "C:\\Users\\Player With A Long Name\\Games\\Quarnvale Launcher\\launcher_launch.log\n\n"
    "Unreal log (last run):\n"
    "C:\\Users\\Player With A Long Name\\Games\\Quarnvale Launcher\\Game\\Saved\\Logs\\Quarnvale.log\n\n"
    "Common fixes on the gaming PC:\n"
    "• Install the latest Visual C++ Redistributable (x64)\n"
    "• Confirm a DirectX 11/12 GPU + up-to-date drivers\n"
    "• Click Download / Update game, then try Host / Solo\n";

std::string longest_play_hint() {
  std::string longest;
  for (int row = 0; row < 16; ++row) {
    const std::string hint = qv::play_state(row & 1, row & 2, row & 4, row & 8).hint;
    if (hint.size() > longest.size()) longest = hint;
  }
  return longest;
}

std::string longest_client_hint() {
  std::string longest;
  for (int row = 0; row < 4; ++row) {
    const std::string hint = qv::client_hint_text(row & 1, row & 2, "2026.12.15-preview.3");
    if (hint.size() > longest.size()) longest = hint;
  }
  return longest;
}

void show_advanced(LauncherFixture& fixture) { fixture.advanced_toggle()->click(); }
void long_status(LauncherFixture& fixture) { fixture.app->form().set_text("status_var", EARLY_EXIT_STATUS); }
void long_hints(LauncherFixture& fixture) {
  fixture.app->form().set_text("play_hint", longest_play_hint());
  fixture.app->form().set_text("client_hint", longest_client_hint());
}

// The widgets a player reads or uses.
bool is_control(QWidget* widget) {
  return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
         qobject_cast<QProgressBar*>(widget) ||
         (qobject_cast<QLabel*>(widget) && widget->objectName() != QStringLiteral("bg"));
}

QRect rect(const qv::LayoutRect& r) { return {r.x, r.y, r.width, r.height}; }

QRect in_window(QWidget* widget, QWidget* window) { return {widget->mapTo(window, QPoint(0, 0)), widget->size()}; }

// The part of `widget` that shows: its rectangle cut by every container up to the window.
QRect shown_part(QWidget* widget, QWidget* window) {
  QRect shown = in_window(widget, window);
  for (QWidget* ancestor = widget->parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
    shown &= in_window(ancestor, window);
    if (ancestor == window) break;
  }
  return shown;
}

QString describe(QWidget* widget) {
  const QString text = qobject_cast<QAbstractButton*>(widget) ? qobject_cast<QAbstractButton*>(widget)->text()
                       : qobject_cast<QLabel*>(widget)        ? qobject_cast<QLabel*>(widget)->text().left(30)
                                                              : widget->objectName();
  return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()), text);
}

}  // namespace

Q_DECLARE_METATYPE(State)

class WindowGeometryTest : public QObject {
  Q_OBJECT

 private slots:
  void every_control_keeps_its_height_and_every_button_can_be_reached_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<State>("state");
    const std::pair<const char*, State> states[] = {
        {"advanced settings hidden", [](LauncherFixture&) {}},
        {"advanced settings shown", show_advanced},
        {"early-exit status", long_status},
        {"longest hints", long_hints},
        {"all at once",
         [](LauncherFixture& fixture) {
           show_advanced(fixture);
           long_status(fixture);
           long_hints(fixture);
         }},
    };
    for (const QSize size : {QSize(960, 640), QSize(1100, 720), QSize(1920, 1080)}) {
      for (const auto& [name, state] : states) {
        QTest::addRow("%s at %dx%d", name, size.width(), size.height()) << size << state;
      }
    }
  }

  void every_control_keeps_its_height_and_every_button_can_be_reached() {
    QFETCH(QSize, size);
    QFETCH(State, state);
    LauncherFixture fixture;
    auto& app = *fixture.app;
    state(fixture);
    app.window()->resize(size);
    app.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    QTRY_VERIFY_WITH_TIMEOUT(app.panels_laid_out(), qv::testing_support::STATE_WAIT_MS);
    QFrame* left_panel = fixture.named<QFrame>("left_panel");
    QFrame* right_panel = fixture.named<QFrame>("right_panel");
    QWidget* window = app.window();
    // Each panel at its place from the panel layout, grown upward for a content taller than that. The
    // window's own size: a screen no larger than the size asked (Windows keeps the frame on it) gives
    // a smaller one.
    const auto places = [=] {
      const qv::PanelLayout layout = qv::panel_layout(
          window->width(), window->height(), {left_panel->sizeHint().height(), right_panel->sizeHint().height()});
      return QList<QRect>{rect(layout.left_panel), rect(layout.right_panel)};
    };
    const auto panels = [=] { return QList<QRect>{left_panel->geometry(), right_panel->geometry()}; };
    QTRY_COMPARE_WITH_TIMEOUT(panels(), places(), qv::testing_support::STATE_WAIT_MS);
    QApplication::processEvents();  // the layout requests that the panel layout queued
    QCOMPARE(panels(), places());

    for (QFrame* panel : {left_panel, right_panel}) {
      QScrollBar* bar = panel->findChild<QScrollArea*>()->verticalScrollBar();
      // Every panel grows enough to show all it holds: it scrolls only once it has grown to the
      // highest top the window allows (the smallest window with the advanced settings shown), and the
      // last line, scrolled to, keeps the panel's bottom margin.
      QVERIFY2(bar->maximum() == 0 || panel->y() == qv::HIGHEST_PANEL_TOP,
               qPrintable(panel->objectName() +
                          QStringLiteral(" scrolls by %1 px, at %2 px high").arg(bar->maximum()).arg(panel->height())));
      QVERIFY(panel->y() >= qv::HIGHEST_PANEL_TOP);
      bar->setValue(bar->maximum());
      int lowest = 0;
      for (QWidget* widget : panel->findChildren<QWidget*>()) {
        if (is_control(widget) && widget->isVisibleTo(window)) {
          lowest = std::max(lowest, widget->mapTo(panel, QPoint(0, widget->height())).y());
        }
      }
      QVERIFY2(panel->height() - 1 - lowest >= 16,
               qPrintable(panel->objectName() +
                          QStringLiteral(": %1 px below the last line").arg(panel->height() - 1 - lowest)));
    }
    const QList<QWidget*> chrome = {fixture.named<QFrame>("top_bar"), left_panel, right_panel,
                                    fixture.named<QLabel>("footer")};
    for (QWidget* item : chrome) QVERIFY2(window->rect().contains(item->geometry()), qPrintable(describe(item)));
    for (int a = 0; a < chrome.size(); ++a) {
      for (int b = a + 1; b < chrome.size(); ++b) QVERIFY(!chrome[a]->geometry().intersects(chrome[b]->geometry()));
    }

    for (QWidget* item : chrome.mid(0, 3)) {
      QList<QWidget*> controls;
      for (QWidget* widget : item->findChildren<QWidget*>()) {
        if (is_control(widget) && widget->isVisibleTo(window)) controls << widget;
      }
      for (QWidget* control : controls) {
        QVERIFY2(control->height() >= control->minimumSizeHint().height(),
                 qPrintable(describe(control) + QStringLiteral(" is %1 px high, needs %2")
                                                    .arg(control->height())
                                                    .arg(control->minimumSizeHint().height())));
        for (QWidget* other : controls) {
          if (other == control || control->isAncestorOf(other) || other->isAncestorOf(control)) continue;
          QVERIFY2(!in_window(control, window).intersects(in_window(other, window)),
                   qPrintable(describe(control) + " overlaps " + describe(other)));
        }
        // Scrolled to, when its panel scrolls, the control shows whole.
        for (QWidget* ancestor = control->parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
          if (auto* area = qobject_cast<QScrollArea*>(ancestor)) area->ensureWidgetVisible(control, 0, 0);
        }
        QVERIFY2(shown_part(control, window) == in_window(control, window),
                 qPrintable(describe(control) + " cannot be seen whole"));
      }
    }
  }

  // At the smallest size the advanced settings fit without scrolling, with or without a pinned key,
  // beside the early-exit message.
  void the_advanced_settings_fit_at_the_smallest_size_data() {
    QTest::addColumn<bool>("key_pinned");
    QTest::newRow("no key pinned") << false;
    QTest::newRow("a key pinned") << true;
  }
  void the_advanced_settings_fit_at_the_smallest_size() {
    QFETCH(bool, key_pinned);
    LauncherFixture fixture;
    auto& app = *fixture.app;
    if (key_pinned) {
      qv::save_key_pins(app.state().key_pins_path(), {.hosts = {{qv::pin_host("127.0.0.1"), qv::HostPin{}}}});
    }
    app.window()->resize(960, 640);
    app.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    QTRY_VERIFY_WITH_TIMEOUT(app.panels_laid_out(), qv::testing_support::STATE_WAIT_MS);
    // The start-up's check writes the status line and the services' lines; the long status goes in
    // once it is over, so a slow build sees the same window as a fast one.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.status_line() == "Connection check finished." && !app.busy(),
                             qv::testing_support::STATE_WAIT_MS);
    long_status(fixture);
    show_advanced(fixture);
    QVERIFY(fixture.named<QLabel>("pinned_host_key")->text().contains("none") != key_pinned);
    QFrame* right_panel = fixture.named<QFrame>("right_panel");
    QScrollBar* bar = right_panel->findChild<QScrollArea*>()->verticalScrollBar();
    const auto scroll = [&] {
      QApplication::processEvents();
      return bar->maximum();
    };
    QTRY_COMPARE_WITH_TIMEOUT(scroll(), 0, 3000);
    QCOMPARE(fixture.named<QFrame>("left_panel")->findChild<QScrollArea*>()->verticalScrollBar()->maximum(), 0);
  }

  // The top bar with its longest labels: what does not fit is cut with "…" and told whole in the
  // tooltip and to accessibility; the short summaries stay whole; nothing leaves the bar.
  void the_top_bar_cuts_what_does_not_fit_and_tells_it_whole_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("long_labels_cut");
    QTest::newRow("960x640") << QSize(960, 640) << true;
    QTest::newRow("1920x1080") << QSize(1920, 1080) << false;
  }
  void the_top_bar_cuts_what_does_not_fit_and_tells_it_whole() {
    QFETCH(QSize, size);
    QFETCH(bool, long_labels_cut);
    LauncherFixture fixture;
    auto& app = *fixture.app;
    app.window()->resize(size);
    app.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    // The start-up check ends first, so that nothing rewrites the top bar afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.status_line() == QStringLiteral("Connection check finished.") && !app.busy(),
                             qv::testing_support::STATE_WAIT_MS);

    app.state().set_build_signing({.state = qv::BuildSigning::State::unsigned_host});
    app.state().set_next_build(qv::next_build_ready_text("2026.12.15-preview.3"));
    // Written as the check writes it: the top bar is worked out again.
    app.form().set_text("patches_status", "Game files: update available (you: none → server: 1.3.0)");
    app.form().set_text("logged_in_var", "Account created — logged in as " + std::string(40, 'W'));
    app.form().set_text("top_status_var", "Server · checking…");
    QApplication::processEvents();
    QApplication::processEvents();

    auto* bar = fixture.named<QFrame>("top_bar");
    QCOMPARE(bar->width(), size.width());
    const std::pair<const char*, bool> labels[] = {{"top_status_var", false},
                                                   {"top_downloads_var", long_labels_cut},
                                                   {"top_signing", false},
                                                   {"logged_in_var", long_labels_cut}};
    QRect check = in_window(fixture.button("Check"), bar);
    QVERIFY(bar->rect().contains(check));
    for (const auto& [name, cut] : labels) {
      auto* label = fixture.named<QLabel>(name);
      const QString whole = name == std::string_view("top_signing") ? QStringLiteral("Builds · unsigned")
                                                                    : QString::fromStdString(app.form().text(name));
      QVERIFY2(label->isVisibleTo(bar), name);
      QVERIFY2((label->text() != whole) == cut, qPrintable(label->text()));
      QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), whole);
      if (cut) {
        QVERIFY2(label->text().endsWith(QStringLiteral("…")), qPrintable(label->text()));
        QVERIFY2(whole.startsWith(label->text().chopped(1)), qPrintable(label->text()));
        QVERIFY2(label->toolTip().startsWith(whole), qPrintable(label->toolTip()));
      }
      // What is shown fits the label, and the label the bar, clear of the "Check" button.
      QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(), name);
      QVERIFY2(bar->rect().contains(in_window(label, bar)), name);
      QVERIFY2(!in_window(label, bar).intersects(check), name);
    }
    QVERIFY(app.form().text("top_downloads_var").ends_with(" ready"));
  }

  // A hint that changes between one and two lines moves nothing below it.
  void the_hints_keep_a_steady_height() {
    LauncherFixture fixture;
    auto& app = *fixture.app;
    app.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    QTRY_VERIFY_WITH_TIMEOUT(app.panels_laid_out(), qv::testing_support::STATE_WAIT_MS);
    const auto toggle_top = [&fixture] {
      QApplication::processEvents();  // the layout requests of the new texts
      return fixture.advanced_toggle()->mapTo(fixture.named<QFrame>("right_panel"), QPoint(0, 0)).y();
    };
    app.form().set_text("play_hint", "Short.");
    app.form().set_text("client_hint", "Short.");
    const int top = toggle_top();
    app.form().set_text("play_hint", longest_play_hint());
    QCOMPARE(toggle_top(), top);
    app.form().set_text("client_hint", longest_client_hint());
    QCOMPARE(toggle_top(), top);
  }
};

QTEST_MAIN(WindowGeometryTest)
#include "window_geometry_test.moc"
