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

QCheckBox* check_box(const LauncherFixture& fixture, const QString& caption) {
  for (auto* box : fixture.app->canvas->findChildren<QCheckBox*>()) {
    if (box->text() == caption) return box;
  }
  return nullptr;
}

QStringList label_texts(QWidget* container) {
  QStringList texts;
  for (auto* label : container->findChildren<QLabel*>()) texts << label->text();
  return texts;
}

// Left edge of `widget` in the coordinates of the canvas.
int left_of(const LauncherFixture& fixture, QWidget* widget) {
  return widget->mapTo(fixture.app->canvas, QPoint(0, 0)).x();
}

}  // namespace

class LayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void the_window_carries_the_texts_in_place() {
    LauncherFixture fixture;
    const auto& app = *fixture.app;
    QCOMPARE(app.root->windowTitle(), QString("Quarnvale — Launcher"));
    QCOMPARE(app.root->size(), QSize(1100, 720));
    QCOMPARE(app.root->minimumSize(), QSize(960, 640));

    const QStringList top = label_texts(app._top_window);
    for (const char* text : {"QUARNVALE", "  LAUNCHER", "Server · checking…", "Downloads · —", "Not logged in"}) {
      QVERIFY2(top.contains(text), text);
    }
    QCOMPARE(fixture.button("Check")->parentWidget()->parentWidget(), app._top_window);
    QCOMPARE(app._top_window->pos(), QPoint(0, 0));
    QCOMPARE(app._top_window->height(), 48);
    QCOMPARE(app._left_window->pos(), QPoint(36, 360));
    QCOMPARE(app._right_window->pos(), QPoint(560, 360));
    QCOMPARE(app._footer_id->text(), QString("Quarnvale"));
    QCOMPARE(app._footer_id->geometry().bottomLeft() + QPoint(0, 1), QPoint(16, 700));

    QCOMPARE(app.play_btn->text(), QString("▶  LAUNCH GAME"));
    QCOMPARE(app.host_btn->text(), QString("Host / Solo"));
    for (const char* caption :
         {"Download / Update", "Browse…", "Log in", "Register", "Save settings", "Verify game files"}) {
      QVERIFY(fixture.button(caption) != nullptr);
    }
    const QStringList left = label_texts(app._left_window);
    for (const char* text : {"Get into the Quarnvale universe", "GAME ENVIRONMENT", "LIVE", "Version —",
                             "Server address", "USERNAME", "PASSWORD"}) {
      QVERIFY2(left.contains(text), text);
    }
  }

  void the_fields_start_from_the_configuration_record() {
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
    QCOMPARE(fixture.entry("pass_var")->displayText(), QString("******"));
    QCOMPARE(fixture.app->form.text("pass_var"), std::string("s3cret"));
    QCOMPARE(fixture.entry("user_var")->displayText(), QString("ann"));
  }

  void register_is_rightmost_with_log_in_to_its_left() {
    LauncherFixture fixture;
    fixture.app->root->show();
    QVERIFY(QTest::qWaitForWindowExposed(fixture.app->root.get()));
    QPushButton* log_in = fixture.button("Log in");
    QPushButton* register_button = fixture.button("Register");
    QCheckBox* remember = check_box(fixture, "Remember username");
    QCOMPARE(log_in->parentWidget(), register_button->parentWidget());
    QCOMPARE(remember->parentWidget(), register_button->parentWidget());
    QCOMPARE(remember->x(), 0);
    QVERIFY(left_of(fixture, remember) < left_of(fixture, log_in));
    QCOMPARE(log_in->geometry().right() + 1 + 6, register_button->x());
    QCOMPARE(register_button->geometry().right(), register_button->parentWidget()->width() - 1);
  }

  void tab_order_follows_the_left_panel_top_to_bottom() {
    LauncherFixture fixture;
    QStringList order;
    QWidget* widget = fixture.entry("server_address");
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
    app.root->resize(960, 640);
    app.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.root.get()));
    QTRY_VERIFY_WITH_TIMEOUT(app._panels_laid_out, qv::testing_support::STATE_WAIT_MS);
    QVERIFY(app.adv_frame->isHidden());
    QCOMPARE(app.adv_toggle->text(), QString("Show advanced settings…"));

    app.adv_toggle->click();
    QVERIFY(!app.adv_frame->isHidden());
    QCOMPARE(app.adv_toggle->text(), QString("Hide advanced settings"));
    QCOMPARE(label_texts(app.adv_frame), QStringList({"Auth URL", "Patches URL", "Game port", "Health URL"}));
    QPushButton* save = fixture.button("Save settings");
    QVERIFY(app.adv_frame->isAncestorOf(save));
    QVERIFY(app.adv_frame->y() > app.adv_toggle->y());
    // Even in the smallest window the panel scrolls the settings into view, down to their button.
    auto* area = app._right_window->findChild<QScrollArea*>();
    QVERIFY(area != nullptr);
    const auto save_shows_whole = [&] {
      const QRect view(area->viewport()->mapTo(app.root.get(), QPoint(0, 0)), area->viewport()->size());
      return view.contains(QRect(save->mapTo(app.root.get(), QPoint(0, 0)), save->size()));
    };
    QApplication::processEvents();  // the layout requests of the shown settings
    QTRY_VERIFY_WITH_TIMEOUT(save_shows_whole(), qv::testing_support::STATE_WAIT_MS);

    QLineEdit* auth = fixture.entry("auth_url");
    auth->clear();
    QTest::keyClicks(auth, "http://typed.example:1");
    app.adv_toggle->click();
    QVERIFY(app.adv_frame->isHidden());
    QCOMPARE(app.adv_toggle->text(), QString("Show advanced settings…"));
    app.adv_toggle->click();
    QCOMPARE(auth->text(), QString("http://typed.example:1"));
    QCOMPARE(app.form.text("auth_url"), std::string("http://typed.example:1"));
  }

  // Entries are named after their labels; buttons and check boxes by their captions.
  void every_control_has_a_name_a_screen_reader_reads() {
    LauncherFixture fixture;
    auto& app = *fixture.app;
    app.adv_toggle->click();
    app.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.root.get()));
    QTRY_VERIFY_WITH_TIMEOUT(app._panels_laid_out, qv::testing_support::STATE_WAIT_MS);
    QApplication::processEvents();
    int controls = 0;
    int scroll_bars = 0;
    for (QWidget* widget : app.root->findChildren<QWidget*>()) {
      if (!widget->isVisibleTo(app.root.get()) ||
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
    QVERIFY(controls >= 20);
    QCOMPARE(scroll_bars, 0);  // the play panel grows to show the advanced settings whole
    // The panels' scroll bars, which show when a panel at its highest is still short, are named too.
    for (QWidget* panel : {static_cast<QWidget*>(app._left_window), static_cast<QWidget*>(app._right_window)}) {
      QScrollBar* bar = panel->findChild<QScrollArea*>()->verticalScrollBar();
      QVERIFY(!QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Name).isEmpty());
    }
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
    QTRY_VERIFY_WITH_TIMEOUT(label_texts(fixture.app->_left_window).contains("Logging in…"),
                             qv::testing_support::STATE_WAIT_MS);
  }
};

QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
