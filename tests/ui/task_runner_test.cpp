/*
 * Checks how the launcher runs work in the background and reports on it. One task runs at a time;
 * another offered meanwhile is dropped with a status message, and a task that throws ends in a
 * status line, an error dialog and a free runner. Tasks work away from the window's thread, so the
 * tests share atomics with them and poll with a time limit until results arrive.
 */
#include <QApplication>
#include <QProgressBar>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/errors.h"
#include "launcher_fixture.h"
#include "net/request_failure.h"
#include "ui/state_wait.h"

using qv::DialogKind;
using qv::testing_support::LauncherFixture;

class TaskRunnerTest : public QObject {
  Q_OBJECT

 private slots:
  // The first task spins until it is released, which guarantees that the runner is still busy when
  // the second one is offered.
  void a_second_task_while_one_runs_is_refused_and_never_runs() {
    LauncherFixture fixture;
    std::atomic<bool> release{false};
    std::atomic<bool> first_done{false};
    std::atomic<bool> second_ran{false};
    fixture.app->tasks().start_task([&] {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      first_done = true;
    });
    fixture.app->tasks().start_task([&] { second_ran = true; });
    QTRY_COMPARE_WITH_TIMEOUT(fixture.status_line(), QString("Please wait…"), qv::testing_support::STATE_WAIT_MS);
    release = true;
    QTRY_VERIFY_WITH_TIMEOUT(first_done.load(), qv::testing_support::STATE_WAIT_MS);

    // The refused task was dropped, not queued; once the first has ended a new one is accepted.
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.app->busy(), qv::testing_support::STATE_WAIT_MS);
    std::atomic<bool> third_ran{false};
    fixture.app->tasks().start_task([&] { third_ran = true; });
    QTRY_VERIFY_WITH_TIMEOUT(third_ran.load(), qv::testing_support::STATE_WAIT_MS);
    // Checked only after the third task has run, by which time a queued second task would have had
    // its turn. The refusal itself opens no dialog.
    QVERIFY(!second_ran.load());
    QVERIFY(fixture.dialogs.empty());
  }

  // The player sees advice about the login instead of the raw "HTTP 401: nope", with the same
  // words in both places.
  void a_failed_task_is_worded_in_the_status_line_and_an_error_dialog() {
    LauncherFixture fixture;
    fixture.app->tasks().start_task([] { throw qv::RequestFailure("HTTP 401: nope"); });
    QTRY_COMPARE_WITH_TIMEOUT(fixture.dialogs.size(), std::size_t{1}, qv::testing_support::STATE_WAIT_MS);
    const QString wording("Wrong username or password. Check with the host for your account.");
    QCOMPARE(fixture.status_line(), wording);
    QCOMPARE(fixture.dialogs[0].kind, DialogKind::error);
    QCOMPARE(fixture.dialogs[0].title, QString("Quarnvale"));
    QCOMPARE(fixture.dialogs[0].text, wording);

    // The busy flag was released on the way out.
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.app->busy(), qv::testing_support::STATE_WAIT_MS);
    std::atomic<bool> ran{false};
    fixture.app->tasks().start_task([&] { ran = true; });
    QTRY_VERIFY_WITH_TIMEOUT(ran.load(), qv::testing_support::STATE_WAIT_MS);
  }

  // The bar counts in thousandths, so 0.25 shows as 250, while 1.5 is cut to 1.0 and fills it at
  // 1000.
  void set_progress_clamps_the_fraction_data() {
    QTest::addColumn<double>("fraction");
    QTest::addColumn<double>("shown");
    QTest::addColumn<int>("bar");
    QTest::newRow("above one is a full bar") << 1.5 << 1.0 << 1000;
    QTest::newRow("negative is an empty bar") << -0.25 << 0.0 << 0;
    QTest::newRow("inside is kept") << 0.25 << 0.25 << 250;
  }
  void set_progress_clamps_the_fraction() {
    QFETCH(double, fraction);
    QFETCH(double, shown);
    QFETCH(int, bar);
    LauncherFixture fixture;
    // Progress is reported from a second thread, as a running task would do. Joining it only
    // proves that the call returned; the window changes once its event loop runs, hence the
    // polling below.
    std::thread task([&] { fixture.app->set_progress_msg("Downloading…", fraction); });
    task.join();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.status_line(), QString("Downloading…"), qv::testing_support::STATE_WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.app->form().number("progress_var"), shown, qv::testing_support::STATE_WAIT_MS);
    QCOMPARE(fixture.window()->findChild<QProgressBar*>()->value(), bar);
  }

  // An error from the Save settings button takes the same route to the status line and a dialog as
  // a failed task, and the file keeps its contents.
  void a_failure_of_save_settings_is_shown_and_changes_nothing() {
    LauncherFixture fixture;
    const std::string before = qv::testing_support::read_file(fixture.config_path());
    fixture.app->form().set_text("game_port", "eighty");
    fixture.button("Save settings")->click();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.dialogs.size(), std::size_t{1}, qv::testing_support::STATE_WAIT_MS);
    QCOMPARE(fixture.status_line(), QString("Game port must be a whole number."));
    QCOMPARE(fixture.dialogs[0].text, QString("Game port must be a whole number."));
    QCOMPARE(qv::testing_support::read_file(fixture.config_path()), before);
  }
};

QTEST_MAIN(TaskRunnerTest)
#include "task_runner_test.moc"
