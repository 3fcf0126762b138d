// A deliberate data race, built only in the thread lane. scripts/tsan.sh expects ThreadSanitizer to
// report it: a Qt Test slot and a thread it starts, as the window tests start every task thread,
// write one counter without a lock. If the lane's suppressions or options ever hide it, they hide
// the races of our own code too, and the lane fails.

#include <QTest>
#include <thread>

namespace {

// Named so the lane can find it in the report.
[[gnu::noinline]] void tsan_canary_unguarded_write(int& counter) {
  for (int i = 0; i < 1000; ++i) counter = counter + 1;
}

}  // namespace

class TsanCanary : public QObject {
  Q_OBJECT

 private slots:
  void a_test_and_its_thread_write_one_counter_without_a_lock() {
    // One write on a thread of its own, one on the test's own thread, as a task and the UI thread.
    int counter = 0;
    std::thread task([&] { tsan_canary_unguarded_write(counter); });
    tsan_canary_unguarded_write(counter);
    task.join();
    QVERIFY(counter > 0);
  }
};

QTEST_GUILESS_MAIN(TsanCanary)
#include "tsan_canary.moc"
