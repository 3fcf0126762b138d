#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "launcher_fixture.h"
#include "state_wait.h"
#include "ui/message_box.h"
#include "ui/theme.h"

using qv::DialogKind;
using qv::testing_support::LauncherFixture;

class LauncherAppTest : public QObject {
  Q_OBJECT

 private slots:
  void a_damaged_configuration_is_reported_once_the_window_shows() {
    LauncherFixture fixture("{ not json");
    QVERIFY(std::filesystem::exists(fixture.dir / "config.json.broken"));
    QTimer::singleShot(100, [&] { fixture.window()->close(); });
    fixture.app->run();
    QCOMPARE(fixture.dialogs.size(), std::size_t{1});
    QCOMPARE(fixture.dialogs[0].kind, DialogKind::warning);
    QCOMPARE(fixture.dialogs[0].title, QString("Quarnvale"));
    // Plain words and where the old file went; the parser's report is for the error stream only.
    QVERIFY(fixture.dialogs[0].text.contains("kept beside it as config.json.broken."));
    QVERIFY(!fixture.dialogs[0].text.contains("json.exception"));
  }

  // A server's page is text, never markup; CR LF ends a line; a long text shows its start and
  // "…more" opens it whole, every line of it.
  void the_status_line_shows_a_servers_text_as_plain_bounded_text() {
    LauncherFixture fixture;
    auto* status = fixture.named<QLabel>("status_line");
    auto* more = fixture.named<QPushButton>("status_more");
    fixture.app->set_status("HTTP 502: <html>\r\n<h1>502 Bad Gateway</h1>\r\n<hr><center>nginx</center>");
    QTRY_COMPARE_WITH_TIMEOUT(status->text(),
                              QString("HTTP 502: <html>\n<h1>502 Bad Gateway</h1>\n<hr><center>nginx</center>"),
                              qv::testing_support::STATE_WAIT_MS);
    QCOMPARE(status->textFormat(), Qt::PlainText);
    QVERIFY(more->isHidden());

    std::string long_text;
    for (int i = 0; i < 60; ++i) long_text += "Line " + std::to_string(i) + " of a failure that runs on and on.\n";
    fixture.app->set_status(long_text);
    QTRY_VERIFY_WITH_TIMEOUT(!more->isHidden(), qv::testing_support::STATE_WAIT_MS);
    QVERIFY(status->text().size() < 450);
    QVERIFY(status->text().endsWith(QString("…")));
    more->click();
    QCOMPARE(fixture.dialogs.size(), std::size_t{1});
    QVERIFY(fixture.dialogs[0].text.startsWith("Line 0 of"));
    QCOMPARE(fixture.dialogs[0].text, QString::fromStdString(long_text));
  }

  // However long its text, a message box keeps its button on a 1,080 px screen.
  void a_long_message_keeps_the_dialogs_button_on_the_screen() {
    LauncherFixture fixture;
    QString text;
    for (int i = 0; i < 100; ++i) text += QString("Line %1 of a long error page from a server.\n").arg(i);
    auto box = qv::themed_message_box(fixture.window(), DialogKind::error, "Quarnvale", text.left(3972));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QVERIFY2(box->height() < 700, qPrintable(QString::number(box->height())));
    QCOMPARE(box->detailedText(), text.left(3972));
  }

  void the_window_takes_the_flat_theme() {
    LauncherFixture fixture;
    auto* style = dynamic_cast<qv::ThemeStyle*>(QApplication::style());
    QVERIFY(style != nullptr);
    QCOMPARE(style->baseStyle()->name(), QString("fusion"));
  }

  // The close itself tells the task to stop, while the event loop still runs: the end of `run`
  // would set the flag too, but only after the window has gone and the loop has ended.
  void closing_the_window_ends_a_running_task_promptly() {
    LauncherFixture fixture;
    std::atomic<bool> stopped_by_cancel{false};
    bool cancelled_by_the_close = false;
    QTimer::singleShot(0, [&] {
      fixture.app->tasks().start_task([&] {
        // Bounded, so that a missing cancel fails the test instead of hanging it.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fixture.app->state().cancel && std::chrono::steady_clock::now() < give_up) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        stopped_by_cancel = fixture.app->state().cancel.load();
      });
      fixture.window()->close();
      cancelled_by_the_close = fixture.app->state().cancel.load();
    });
    fixture.app->run();
    QVERIFY(cancelled_by_the_close);
    QVERIFY(stopped_by_cancel.load());
  }
};

QTEST_MAIN(LauncherAppTest)
#include "launcher_app_test.moc"
