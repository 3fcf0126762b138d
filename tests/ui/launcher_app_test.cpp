#include <QApplication>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "launcher_fixture.h"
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

  void the_window_takes_the_flat_theme() {
    LauncherFixture fixture;
    auto* style = dynamic_cast<qv::ThemeStyle*>(QApplication::style());
    QVERIFY(style != nullptr);
    QCOMPARE(style->baseStyle()->name(), QString("fusion"));
  }

  void closing_the_window_ends_a_running_task_promptly() {
    LauncherFixture fixture;
    std::atomic<bool> stopped_by_cancel{false};
    QTimer::singleShot(0, [&] {
      fixture.app->tasks()._bg([&] {
        // Bounded, so that a missing cancel fails the test instead of hanging it.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fixture.app->state().cancel && std::chrono::steady_clock::now() < give_up) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        stopped_by_cancel = fixture.app->state().cancel.load();
      });
      QTimer::singleShot(50, [&] { fixture.window()->close(); });
    });
    fixture.app->run();
    QVERIFY(stopped_by_cancel.load());
  }
};

QTEST_MAIN(LauncherAppTest)
#include "launcher_app_test.moc"
