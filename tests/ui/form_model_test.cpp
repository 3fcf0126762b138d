#include "ui/form_model.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "entry_text_routes.h"
#include "ui/form_bindings.h"
#include "ui/state_wait.h"

using qv::FormModel;
using qv::testing_support::TextRoute;

class FormModelTest : public QObject {
  Q_OBJECT

 private slots:
  void a_write_on_a_task_thread_is_read_at_once_everywhere() {
    qv::UiQueue ui;
    FormModel form(ui);
    form.add_text("server_address", "127.0.0.1");
    std::string read_back_on_task;
    std::thread task([&] {
      form.set_text("server_address", "example.org");
      read_back_on_task = form.text("server_address");
    });
    task.join();
    QCOMPARE(read_back_on_task, std::string("example.org"));
    QCOMPARE(form.text("server_address"), std::string("example.org"));
  }

  // The task writes while the UI thread reads, both at full speed: every read sees one of the values
  // whole, never a mixture (and the thread lane sees no race).
  void a_value_written_on_a_task_thread_meanwhile_is_read_whole() {
    qv::UiQueue ui;
    FormModel form(ui);
    const std::string first(300, 'a');
    const std::string second(700, 'b');
    form.add_text("server_address", first);
    std::atomic<bool> reading{false};
    std::atomic<bool> writing{true};
    std::thread task([&] {
      while (!reading) std::this_thread::yield();
      for (int i = 0; i < 5000; ++i) form.set_text("server_address", i % 2 == 0 ? second : first);
      writing = false;
    });
    reading = true;
    int reads = 0;
    bool whole = true;
    while (writing || reads == 0) {
      const std::string value = form.text("server_address");
      whole = whole && (value == first || value == second);
      ++reads;
    }
    task.join();
    QVERIFY(whole);
    QCOMPARE(form.text("server_address"), first);
  }

  void observers_run_on_the_ui_thread_after_every_write() {
    qv::UiQueue ui;
    FormModel form(ui);
    form.add_text("auth_status", "Auth: not checked");
    std::vector<std::string> seen;
    std::vector<QThread*> threads;
    form.observe("auth_status", [&] {
      seen.push_back(form.text("auth_status"));
      threads.push_back(QThread::currentThread());
    });

    // On the UI thread the observer has run before the write returns, also for a repeated value.
    form.set_text("auth_status", "Auth: online");
    form.set_text("auth_status", "Auth: online");
    QCOMPARE(seen.size(), std::size_t{2});

    // From a task thread the observer is posted: it runs on the UI thread, once per write.
    std::thread task([&] {
      form.set_text("auth_status", "Auth: offline");
      form.set_text("auth_status", "Auth: offline");
    });
    task.join();
    QCOMPARE(seen.size(), std::size_t{2});
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), std::size_t{4}, qv::testing_support::STATE_WAIT_MS);
    QCOMPARE(seen.back(), std::string("Auth: offline"));
    for (QThread* thread : threads) QCOMPARE(thread, QThread::currentThread());
  }

  // A task writes a value again and again while the UI thread reads it and runs its observer. What
  // the task wrote before a write (here a record of its own, unguarded) is what the observer of that
  // write sees: the write hands it over to the UI thread through the UI queue, a hand-over the
  // thread lane sees. Every write's observer runs once, in the order of the writes.
  void a_tasks_writes_reach_the_observer_with_what_the_task_wrote_before() {
    qv::UiQueue ui;
    FormModel form(ui);
    form.add_text("status_var", "");
    constexpr int WRITES = 2000;
    std::vector<int> written(WRITES, -1);
    std::vector<int> seen;
    std::vector<std::string> values;
    form.observe("status_var", [&] {
      seen.push_back(written[seen.size()]);
      values.push_back(form.text("status_var"));
    });
    std::atomic<bool> reading{false};
    std::atomic<bool> writing{true};
    std::thread task([&] {
      while (!reading) std::this_thread::yield();
      for (int i = 0; i < WRITES; ++i) {
        written[i] = i;
        form.set_text("status_var", std::to_string(i));
      }
      writing = false;
    });
    reading = true;
    while (writing) {
      (void)form.text("status_var");
      QCoreApplication::processEvents();
    }
    task.join();
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), std::size_t{WRITES}, qv::testing_support::STATE_WAIT_MS);
    for (int i = 0; i < WRITES; ++i) QCOMPARE(seen[i], i);
    // The observer reads the value as it stands when it runs: never an older one than its write's.
    for (int i = 0; i < WRITES; ++i) QVERIFY(std::stoi(values[i]) >= i);
  }

  void values_keep_their_kind() {
    qv::UiQueue ui;
    FormModel form(ui);
    form.add_flag("remember_user", true);
    form.add_number("progress_var", 0.0);
    form.set_flag("remember_user", false);
    form.set_number("progress_var", 0.5);
    QCOMPARE(form.flag("remember_user"), false);
    QCOMPARE(form.number("progress_var"), 0.5);
    QVERIFY_THROWS_EXCEPTION(std::logic_error, form.text("remember_user"));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, form.set_text("progress_var", "1"));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, form.text("no_such_value"));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, form.add_flag("remember_user", true));
  }

  void an_entry_follows_its_value_both_ways() {
    qv::UiQueue ui;
    FormModel form(ui);
    form.add_text("user_var", "ann");
    int writes = 0;
    form.observe("user_var", [&] { ++writes; });
    QLineEdit entry;
    qv::bind_line_edit(form, "user_var", &entry);
    QCOMPARE(entry.text(), QString("ann"));

    // Every keystroke is a write; the entry keeps its text and cursor while the user types.
    entry.setCursorPosition(1);
    QTest::keyClicks(&entry, "xy");
    QCOMPARE(form.text("user_var"), std::string("axynn"));
    QCOMPARE(entry.cursorPosition(), 3);
    QCOMPARE(writes, 2);

    // A task's write reaches the entry on the UI thread's next turn.
    std::thread task([&] { form.set_text("user_var", "bob"); });
    task.join();
    QTRY_COMPARE_WITH_TIMEOUT(entry.text(), QString("bob"), qv::testing_support::STATE_WAIT_MS);
  }

  void an_entry_writes_its_text_however_it_changes_data() {
    qv::testing_support::add_text_route_rows();
  }
  void an_entry_writes_its_text_however_it_changes() {
    QFETCH(TextRoute, route);
    qv::UiQueue ui;
    FormModel form(ui);
    form.add_text("user_var", "ann");
    int writes = 0;
    form.observe("user_var", [&] { ++writes; });
    QLineEdit entry;
    qv::bind_line_edit(form, "user_var", &entry);

    put_text(&entry, route, "nobody_zz");
    QCOMPARE(form.text("user_var"), std::string("nobody_zz"));
    QCOMPARE(writes, 1);
    // The model's own write reaches the entry and does not come back as a second write.
    form.set_text("user_var", "bob");
    QCOMPARE(entry.text(), QString("bob"));
    QCOMPARE(writes, 2);
  }

  void a_check_box_follows_its_value_both_ways() {
    qv::UiQueue ui;
    FormModel form(ui);
    form.add_flag("remember_server", true);
    QCheckBox box;
    qv::bind_check_box(form, "remember_server", &box);
    QVERIFY(box.isChecked());
    box.click();
    QCOMPARE(form.flag("remember_server"), false);
    form.set_flag("remember_server", true);
    QVERIFY(box.isChecked());
  }
};

QTEST_MAIN(FormModelTest)
#include "form_model_test.moc"
