// The window's looks, read from grabbed pixels: the themed message box, the check boxes, the primary
// button in both states and a focused button.

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTest>

#include "launcher_fixture.h"
#include "ui/message_box.h"
#include "ui/state_wait.h"
#include "ui/theme.h"

using qv::testing_support::LauncherFixture;

namespace {

// Antialiased edges may stray from the palette by a shade.
bool near(QColor seen, std::string_view key) {
  const QColor wanted = qv::ui_colour(key);
  return std::abs(seen.red() - wanted.red()) <= 6 && std::abs(seen.green() - wanted.green()) <= 6 &&
         std::abs(seen.blue() - wanted.blue()) <= 6;
}

QString name(QColor colour) { return colour.name(); }

QImage picture_of(QWidget* widget) { return widget->grab().toImage(); }

// Shows the window and waits until the panel layout has placed the panels.
void show_laid_out(LauncherFixture& fixture) {
  fixture.window()->show();
  QVERIFY(QTest::qWaitForWindowExposed(fixture.window()));
  QTRY_VERIFY_WITH_TIMEOUT(fixture.app->panels_laid_out(), qv::testing_support::STATE_WAIT_MS);
  QApplication::processEvents();
}

QCheckBox* check_box(const LauncherFixture& fixture, const QString& caption) {
  for (auto* box : fixture.named("canvas")->findChildren<QCheckBox*>()) {
    if (box->text() == caption) return box;
  }
  return nullptr;
}

QRect indicator_of(QCheckBox* box) {
  QStyleOptionButton option;
  option.initFrom(box);
  return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
}

}  // namespace

class ThemeTest : public QObject {
  Q_OBJECT

 private slots:
  void the_message_box_wears_the_theme_and_keeps_its_texts_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("disc");  // the palette colour of the icon's disc
    QTest::newRow("error") << int(qv::DialogKind::error) << int(QMessageBox::Critical) << "text";
    QTest::newRow("information") << int(qv::DialogKind::information) << int(QMessageBox::Information) << "cyan";
  }

  void the_message_box_wears_the_theme_and_keeps_its_texts() {
    QFETCH(int, kind);
    QFETCH(int, icon);
    QFETCH(QString, disc);
    LauncherFixture fixture;
    const QString text = "The settings file could not be read.\n\nIt was kept as config.json.broken.";
    auto box = qv::themed_message_box(fixture.window(), static_cast<qv::DialogKind>(kind), "Quarnvale", text);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QCOMPARE(box->windowTitle(), QString("Quarnvale"));
    QCOMPARE(box->text(), text);
    QCOMPARE(int(box->icon()), icon);

    // The icon is drawn in the palette: a disc with its mark cut out in the panel's colour.
    auto* icon_label = box->findChild<QLabel*>("qt_msgboxex_icon_label");
    QVERIFY(icon_label != nullptr && icon_label->isVisible());
    const QImage drawn = icon_label->pixmap().toImage();
    QVERIFY(!drawn.isNull());
    const auto at = [&drawn](double x, double y) {
      return drawn.pixelColor(int(x * drawn.width()), int(y * drawn.height()));
    };
    QVERIFY2(near(at(0.3, 0.5), disc.toStdString()), qPrintable(name(at(0.3, 0.5))));
    QVERIFY2(near(at(0.5, 0.5), "panel"), qPrintable(name(at(0.5, 0.5))));

    const QImage picture = picture_of(box.get());
    QVERIFY2(near(picture.pixelColor(2, 2), "panel"), qPrintable(name(picture.pixelColor(2, 2))));
    const QRect icon_place(icon_label->mapTo(box.get(), QPoint(0, 0)), icon_label->size());
    int text_pixels = 0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        text_pixels += !icon_place.contains(x, y) && near(picture.pixelColor(x, y), "text");
      }
    }
    QVERIFY2(text_pixels > 50, "the text is drawn in the theme's text colour");

    QAbstractButton* ok = box->button(QMessageBox::Ok);
    QVERIFY(ok != nullptr);
    QVERIFY(ok->icon().isNull());
    const QImage button = picture_of(ok);
    // The outline of a normal button, cyan while it has the focus that the box gives it.
    QVERIFY2(near(button.pixelColor(0, button.height() / 2), ok->hasFocus() ? "cyan" : "panel_edge"),
             qPrintable(name(button.pixelColor(0, button.height() / 2))));
    QVERIFY(near(button.pixelColor(3, 3), "panel"));
  }

  void check_boxes_show_their_box_ticked_and_unticked() {
    LauncherFixture fixture;
    show_laid_out(fixture);
    QCheckBox* box = check_box(fixture, "Remember server");
    const QRect indicator = indicator_of(box);
    const QPoint edge(indicator.left(), indicator.center().y());
    const QPoint inside(indicator.left() + 2, indicator.top() + 2);  // clear of the check mark

    box->setChecked(false);
    QImage picture = picture_of(box);
    QVERIFY2(near(picture.pixelColor(edge), "cyan_dim"), qPrintable(name(picture.pixelColor(edge))));
    QVERIFY2(near(picture.pixelColor(indicator.center()), "input_bg"),
             qPrintable(name(picture.pixelColor(indicator.center()))));

    box->setChecked(true);
    picture = picture_of(box);
    QVERIFY2(near(picture.pixelColor(edge), "cyan"), qPrintable(name(picture.pixelColor(edge))));
    QVERIFY2(near(picture.pixelColor(inside), "cyan"), qPrintable(name(picture.pixelColor(inside))));
    // The check mark is cut out in the panel's colour.
    bool mark = false;
    for (int x = indicator.left() + 2; x < indicator.right() - 1; ++x) {
      for (int y = indicator.top() + 2; y < indicator.bottom() - 1; ++y)
        mark |= near(picture.pixelColor(x, y), "panel");
    }
    QVERIFY(mark);
  }

  void the_primary_button_dims_as_a_whole_while_disabled() {
    LauncherFixture fixture;
    auto& app = *fixture.app;
    show_laid_out(fixture);
    QVERIFY(!fixture.button("▶  LAUNCH GAME")->isEnabled());  // nobody logged in, nothing typed
    QImage picture = picture_of(fixture.button("▶  LAUNCH GAME"));
    const QPoint outline(1, picture.height() / 2);
    const QPoint background(4, 4);
    QVERIFY2(near(picture.pixelColor(outline), "panel_edge"), qPrintable(name(picture.pixelColor(outline))));
    QVERIFY2(near(picture.pixelColor(background), "panel"), qPrintable(name(picture.pixelColor(background))));

    app.form().set_text("user_var", "ann");
    app.form().set_text("pass_var", "secret");
    QVERIFY(fixture.button("▶  LAUNCH GAME")->isEnabled());
    picture = picture_of(fixture.button("▶  LAUNCH GAME"));
    QVERIFY2(near(picture.pixelColor(outline), "cyan"), qPrintable(name(picture.pixelColor(outline))));
    QVERIFY2(near(picture.pixelColor(background), "launch_bg"), qPrintable(name(picture.pixelColor(background))));
  }

  // Focus shows in the outline alone: inside it the focused button looks as it did without focus,
  // with no band of another shade around the caption.
  void a_focused_button_shows_focus_in_its_outline_only() {
    LauncherFixture fixture;
    show_laid_out(fixture);
    QApplication::setActiveWindow(fixture.window());
    QPushButton* log_in = fixture.button("Log in");
    QWidget* remember = check_box(fixture, "Remember username");
    remember->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(remember->hasFocus(), qv::testing_support::STATE_WAIT_MS);
    const QImage before = picture_of(log_in);

    // Reached with the keyboard, the way a focus rectangle would show: Tab from "Remember username".
    QTest::keyClick(remember, Qt::Key_Tab);
    QTRY_VERIFY_WITH_TIMEOUT(log_in->hasFocus(), qv::testing_support::STATE_WAIT_MS);
    const QImage focused = picture_of(log_in);
    QVERIFY(near(focused.pixelColor(0, focused.height() / 2), "cyan"));
    for (int y = 1; y < focused.height() - 1; ++y) {
      for (int x = 1; x < focused.width() - 1; ++x) {
        QVERIFY2(focused.pixel(x, y) == before.pixel(x, y),
                 qPrintable(QString("%1 instead of %2 at %3,%4")
                                .arg(name(focused.pixelColor(x, y)), name(before.pixelColor(x, y)))
                                .arg(x)
                                .arg(y)));
      }
    }
  }

  // Focused, the primary button wears a thicker ring in its caption's white, far from its fill, and
  // its caption stays where it was.
  void the_focused_primary_button_shows_a_plain_ring() {
    LauncherFixture fixture;
    auto& app = *fixture.app;
    show_laid_out(fixture);
    QApplication::setActiveWindow(app.window());
    app.form().set_text("user_var", "ann");
    app.form().set_text("pass_var", "secret");
    QPushButton* play = fixture.button("▶  LAUNCH GAME");
    QVERIFY(play->isEnabled());
    const QImage before = picture_of(play);
    play->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(play->hasFocus(), qv::testing_support::STATE_WAIT_MS);
    const QImage focused = picture_of(play);
    const int middle = focused.height() / 2;
    for (const int x : {0, 3}) {
      QVERIFY2(near(focused.pixelColor(x, middle), "launch_fg"), qPrintable(name(focused.pixelColor(x, middle))));
    }
    QVERIFY(near(before.pixelColor(0, middle), "cyan"));
    QVERIFY(near(before.pixelColor(3, middle), "launch_bg"));
    for (int y = 4; y < focused.height() - 4; ++y) {
      for (int x = 4; x < focused.width() - 4; ++x) {
        QVERIFY2(focused.pixel(x, y) == before.pixel(x, y), qPrintable(QString("moved at %1,%2").arg(x).arg(y)));
      }
    }
  }

  // Return presses a focused button as Space does: every button of the window, and the OK of a
  // dialog.
  void return_presses_the_focused_button() {
    LauncherFixture fixture;
    auto& app = *fixture.app;
    show_laid_out(fixture);
    QApplication::setActiveWindow(app.window());
    QPushButton* toggle = fixture.advanced_toggle();
    toggle->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(toggle->hasFocus(), qv::testing_support::STATE_WAIT_MS);
    QTest::keyClick(toggle, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.named<QFrame>("advanced_settings")->isVisible(),
                             qv::testing_support::STATE_WAIT_MS);
    QCOMPARE(toggle->text(), QString("Hide advanced settings"));

    auto box = qv::themed_message_box(app.window(), qv::DialogKind::error, "Quarnvale", "Failed.");
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    ok->setFocus(Qt::TabFocusReason);
    QTest::keyClick(ok, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(box->isHidden(), qv::testing_support::STATE_WAIT_MS);
    QCOMPARE(box->clickedButton(), ok);

    // Every other button goes down at once; the window closes before any of them acts.
    int buttons = 0;
    for (QPushButton* button : app.window()->findChildren<QPushButton*>()) {
      if (!button->isVisibleTo(app.window()) || !button->isEnabled()) continue;
      ++buttons;
      QSignalSpy pressed(button, &QAbstractButton::pressed);
      QTest::keyClick(button, Qt::Key_Return);
      QVERIFY2(pressed.count() == 1, qPrintable(button->text()));
    }
    QVERIFY(buttons >= 8);
  }
};

QTEST_MAIN(ThemeTest)
#include "theme_test.moc"
