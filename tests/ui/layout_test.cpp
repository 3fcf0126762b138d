#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <thread>

#include "launcher_fixture.h"
#include "ui/state_wait.h"

using qv::testing_support::LauncherFixture;

namespace {

// The caption has to match in full. Without a match the result is null, whereas the fixture's
// `button` throws.
QCheckBox* check_box(const LauncherFixture& fixture, const QString& caption) {
  for (auto* box : fixture.named("canvas")->findChildren<QCheckBox*>()) {
    if (box->text() == caption) return box;
  }
  return nullptr;
}

// Searches all levels below `container` and includes hidden labels, so it also works before the
// window is shown. The advanced settings test compares the whole list, so the order of the labels
// counts there.
QStringList label_texts(QWidget* container) {
  QStringList texts;
  for (auto* label : container->findChildren<QLabel*>()) texts << label->text();
  return texts;
}

// Left edge of `widget` in the coordinates of the canvas.
int left_of(const LauncherFixture& fixture, QWidget* widget) {
  // `mapTo` needs the canvas to be an ancestor of `widget`. A plain `x()` would be relative to the
  // direct parent and could not be compared across containers.
  return widget->mapTo(fixture.named("canvas"), QPoint(0, 0)).x();
}

}  // namespace

class LayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void the_window_carries_the_texts_in_place() {
    LauncherFixture fixture;
    const auto& app = *fixture.app;
    QCOMPARE(app.window()->windowTitle(), QString("Quarnvale — Launcher"));
    QCOMPARE(app.window()->size(), QSize(1100, 720));
    QCOMPARE(app.window()->minimumSize(), QSize(960, 640));

    const QStringList top = label_texts(fixture.named<QFrame>("top_bar"));
    // Whole label texts are compared, including the leading spaces of "  LAUNCHER"; on failure the
    // message is the text that was not found.
    for (const char* text : {"QUARNVALE", "  LAUNCHER", "Server · checking…", "Downloads · —", "Not logged in"}) {
      QVERIFY2(top.contains(text), text);
    }
    QCOMPARE(fixture.button("Check")->parentWidget()->parentWidget(), fixture.named<QFrame>("top_bar"));
    QCOMPARE(fixture.named<QFrame>("top_bar")->pos(), QPoint(0, 0));
    QCOMPARE(fixture.named<QFrame>("top_bar")->height(), 48);
    QCOMPARE(fixture.named<QFrame>("left_panel")->pos(), QPoint(36, 360));
    QCOMPARE(fixture.named<QFrame>("right_panel")->pos(), QPoint(560, 360));
    QCOMPARE(fixture.named<QLabel>("footer")->text(), QString("Quarnvale"));
    // `QRect::bottom()` is y + height - 1, so one is added to get the true lower edge: 700, which
    // is 20 above the bottom of the 720 high window.
    QCOMPARE(fixture.named<QLabel>("footer")->geometry().bottomLeft() + QPoint(0, 1), QPoint(16, 700));

    QCOMPARE(fixture.button("▶  LAUNCH GAME")->text(), QString("▶  LAUNCH GAME"));
    QCOMPARE(fixture.button("Host / Solo")->text(), QString("Host / Solo"));
    for (const char* caption :
         {"Download / Update", "Browse…", "Log in", "Register", "Save settings", "Verify game files"}) {
      // The lookup is the real check: `button` throws for a caption that no button has.
      QVERIFY(fixture.button(caption) != nullptr);
    }
    const QStringList left = label_texts(fixture.named<QFrame>("left_panel"));
    for (const char* text : {"Get into the Quarnvale universe", "GAME ENVIRONMENT", "LIVE", "Version —",
                             "Server address", "USERNAME", "PASSWORD"}) {
      QVERIFY2(left.contains(text), text);
    }
  }

  void the_fields_start_from_the_configuration_record() {
    // Without a configuration text the fixture writes no file, so these are the values of a first
    // start in an empty folder.
    LauncherFixture fixture;
    QCOMPARE(fixture.entry("server_address")->text(), QString("127.0.0.1"));
    QCOMPARE(fixture.entry("game_port")->text(), QString("8788"));
    QCOMPARE(fixture.entry("auth_url")->text(), QString("http://127.0.0.1:8787"));
    QCOMPARE(fixture.entry("user_var")->text(), QString());
    QVERIFY(check_box(fixture, "Remember server")->isChecked());
    QVERIFY(check_box(fixture, "Remember username")->isChecked());
  }

  void the_password_shows_stars_and_the_user_name_its_text() {
    LauncherFixture fixture;
    QTest::keyClicks(fixture.entry("pass_var"), "s3cret");
    QTest::keyClicks(fixture.entry("user_var"), "ann");
    // `displayText` is what the entry paints, here one star for each of the six characters, while
    // the form value below holds the password as typed.
    QCOMPARE(fixture.entry("pass_var")->displayText(), QString("******"));
    QCOMPARE(fixture.app->form().text("pass_var"), std::string("s3cret"));
    QCOMPARE(fixture.entry("user_var")->displayText(), QString("ann"));
  }

  void register_is_rightmost_with_log_in_to_its_left() {
    LauncherFixture fixture;
    fixture.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(fixture.window()));
    QPushButton* log_in = fixture.button("Log in");
    QPushButton* register_button = fixture.button("Register");
    QCheckBox* remember = check_box(fixture, "Remember username");
    QCOMPARE(log_in->parentWidget(), register_button->parentWidget());
    QCOMPARE(remember->parentWidget(), register_button->parentWidget());
    QCOMPARE(remember->x(), 0);
    QVERIFY(left_of(fixture, remember) < left_of(fixture, log_in));
    // `right()` is x + width - 1, hence the 1; the 6 is the gap. With "Log in" at x 100 and 80
    // wide, "Register" would have to start at 100 + 80 + 6 = 186.
    QCOMPARE(log_in->geometry().right() + 1 + 6, register_button->x());
    QCOMPARE(register_button->geometry().right(), register_button->parentWidget()->width() - 1);
  }

  void tab_order_follows_the_left_panel_top_to_bottom() {
    LauncherFixture fixture;
    QStringList order;
    QWidget* widget = fixture.entry("server_address");
    // The focus chain also holds labels and frames, so the inner loop moves on to the next widget
    // that takes Tab. Visibility isn't looked at: a hidden widget that takes Tab would use up one
    // of the seven steps. A stop of some other kind adds nothing to `order`, and the comparison
    // then fails on a short list.
    for (int step = 0; step < 7; ++step, widget = widget->nextInFocusChain()) {
      while (!(widget->focusPolicy() & Qt::TabFocus)) widget = widget->nextInFocusChain();
      if (auto* entry = qobject_cast<QLineEdit*>(widget)) order << entry->objectName();
      if (auto* box = qobject_cast<QCheckBox*>(widget)) order << box->text();
      if (auto* button = qobject_cast<QPushButton*>(widget)) order << button->text();
    }
    QCOMPARE(order, QStringList({"server_address", "Remember server", "user_var", "pass_var", "Remember username",
                                 "Log in", "Register"}));
  }

  void the_advanced_settings_show_and_hide_keeping_what_was_typed() {
    LauncherFixture fixture;
    auto& app = *fixture.app;
    app.window()->resize(960, 640);
    app.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    QTRY_VERIFY_WITH_TIMEOUT(app.panels_laid_out(), qv::testing_support::STATE_WAIT_MS);
    QVERIFY(fixture.named<QFrame>("advanced_settings")->isHidden());
    QCOMPARE(fixture.advanced_toggle()->text(), QString("Show advanced settings…"));

    fixture.advanced_toggle()->click();
    QVERIFY(!fixture.named<QFrame>("advanced_settings")->isHidden());
    QCOMPARE(fixture.advanced_toggle()->text(), QString("Hide advanced settings"));
    // The host key's row, and below it the key pinned for the server address (none in a fresh folder).
    QCOMPARE(
        label_texts(fixture.named<QFrame>("advanced_settings")),
        QStringList({"Auth URL", "Patches URL", "Game port", "Download speed limit", "Health URL", "Host key",
                     "Pinned key: none (the host has not signed a build you installed)", "Launch options", "Proxy"}));
    // The pinned key's line starts where the rows' captions do.
    const auto left_in_settings = [&](QWidget* widget) {
      return widget->mapTo(fixture.named<QFrame>("advanced_settings"), QPoint(0, 0)).x();
    };
    QLabel* caption = nullptr;
    for (auto* label : fixture.named<QFrame>("advanced_settings")->findChildren<QLabel*>()) {
      if (label->text() == "Host key") caption = label;
    }
    QVERIFY(caption != nullptr);
    QCOMPARE(left_in_settings(fixture.named<QLabel>("pinned_host_key")), left_in_settings(caption));
    // A fingerprint typed as the host read it out is what the next install checks the host's key against.
    fixture.named<QLineEdit>("given_host_key")->setText("abcd efgh ijkl mnop qrst");
    QVERIFY(app.state().key_trust().given_fingerprint == "ABCD-EFGH-IJKL-MNOP-QRST");
    QPushButton* save = fixture.button("Save settings");
    QVERIFY(fixture.named<QFrame>("advanced_settings")->isAncestorOf(save));
    QVERIFY(fixture.named<QFrame>("advanced_settings")->y() > fixture.advanced_toggle()->y());
    // Even in the smallest window the panel scrolls the settings into view, down to their button.
    auto* area = fixture.named<QFrame>("right_panel")->findChild<QScrollArea*>();
    QVERIFY(area != nullptr);
    const auto save_shows_whole = [&] {
      const QRect view(area->viewport()->mapTo(app.window(), QPoint(0, 0)), area->viewport()->size());
      return view.contains(QRect(save->mapTo(app.window(), QPoint(0, 0)), save->size()));
    };
    QApplication::processEvents();  // the layout requests of the shown settings
    QTRY_VERIFY_WITH_TIMEOUT(save_shows_whole(), qv::testing_support::STATE_WAIT_MS);

    // Every task derives the endpoints from the server address again, so the start-up's check must
    // be over before a typed URL can stay in the form.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.status_line() == "Connection check finished." && !app.busy(),
                             qv::testing_support::STATE_WAIT_MS);
    QLineEdit* auth = fixture.entry("auth_url");
    auth->clear();
    QTest::keyClicks(auth, "http://typed.example:1");
    fixture.advanced_toggle()->click();
    QVERIFY(fixture.named<QFrame>("advanced_settings")->isHidden());
    QCOMPARE(fixture.advanced_toggle()->text(), QString("Show advanced settings…"));
    fixture.advanced_toggle()->click();
    QCOMPARE(auth->text(), QString("http://typed.example:1"));
    QCOMPARE(app.form().text("auth_url"), std::string("http://typed.example:1"));
  }

  // Entries are named after their labels; buttons and check boxes by their captions.
  void every_control_has_a_name_a_screen_reader_reads() {
    LauncherFixture fixture;
    auto& app = *fixture.app;
    // Opened before the walk, because controls inside a hidden frame fail `isVisibleTo` and would
    // be skipped.
    fixture.advanced_toggle()->click();
    app.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    QTRY_VERIFY_WITH_TIMEOUT(app.panels_laid_out(), qv::testing_support::STATE_WAIT_MS);
    QApplication::processEvents();
    int controls = 0;
    int scroll_bars = 0;
    for (QWidget* widget : app.window()->findChildren<QWidget*>()) {
      if (!widget->isVisibleTo(app.window()) ||
          !(qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
            qobject_cast<QProgressBar*>(widget) || qobject_cast<QScrollBar*>(widget))) {
        continue;
      }
      ++controls;
      scroll_bars += qobject_cast<QScrollBar*>(widget) != nullptr;
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
      QVERIFY(accessible != nullptr);
      QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(),
               qPrintable(QString::fromLatin1(widget->metaObject()->className()) + " " + widget->objectName()));
    }
    // A lower bound, so that the test cannot pass because the walk found hardly any controls.
    QVERIFY(controls >= 20);
    QCOMPARE(scroll_bars, 0);  // the play panel grows to show the advanced settings whole
    // The panels' scroll bars, which show when a panel at its highest is still short, are named too.
    for (QWidget* panel : {fixture.named<QFrame>("left_panel"), fixture.named<QFrame>("right_panel")}) {
      // Asked for directly, since the walk above passes over scroll bars that are not showing.
      QScrollBar* bar = panel->findChild<QScrollArea*>()->verticalScrollBar();
      QVERIFY(!QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Name).isEmpty());
    }
    // Object name on the left, spoken name on the right. The walk only asks for some name; here
    // the exact words count.
    const std::pair<const char*, const char*> entries[] = {
        {"server_address", "Server address"},
        {"user_var", "Username"},
        {"pass_var", "Password"},
        {"auth_url", "Auth URL"},
        {"patches_url", "Patches URL"},
        {"game_port", "Game port"},
        {"game_health", "Health URL"},
    };
    for (const auto& [var, name] : entries) {
      QCOMPARE(QAccessible::queryAccessibleInterface(fixture.entry(var))->text(QAccessible::Name), QString(name));
    }
  }

  void labels_follow_values_written_by_a_task() {
    LauncherFixture fixture;
    std::thread task([&] { fixture.app->set_status("Logging in…"); });
    task.join();
    // The task has ended by now, but the label changes only when the UI thread handles events,
    // which this wait lets it do. The labels are read anew on each try.
    QTRY_VERIFY_WITH_TIMEOUT(label_texts(fixture.named<QFrame>("left_panel")).contains("Logging in…"),
                             qv::testing_support::STATE_WAIT_MS);
  }
};

// Creates the QApplication that widgets need before the first test builds its window.
QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
