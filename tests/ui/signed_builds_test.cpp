// Signed builds seen in the window: a host that signs with a key other than the pinned one, and no
// statement by the pinned key for it, is taken only when the player answers the question with both
// fingerprints with an explicit yes; the question box itself says no unless yes is chosen.

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <string>

#include "app/key_change.h"
#include "core/json_text.h"
#include "launcher_fixture.h"
#include "sign/ed25519.h"
#include "sign/fingerprint.h"
#include "sign/key_pins.h"
#include "sign/signature_file.h"
#include "support/fake_host.h"
#include "support/own_temp_location.h"
#include "support/published_build.h"
#include "ui/message_box.h"
#include "ui/state_wait.h"

namespace fs = std::filesystem;
using qv::Json;
using qv::SigningKey;
using qv::testing_support::FakeHost;
using qv::testing_support::LauncherFixture;
using qv::testing_support::read_file;
using Service = FakeHost::Service;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

struct SignedFlow {
  SignedFlow() : fixture(qv::testing_support::config_for(host)) {}

  // Publishes `version` and serves its manifest, numbered `publication`, signed by `key`.
  void publish(const std::string& version, int publication, const SigningKey& key) {
    Json manifest = qv::testing_support::publish_build(host, temp.path(), version,
                                                       qv::testing_support::game_build("build " + version));
    manifest["publication"] = publication;
    const std::string bytes = manifest.dump(2);
    host.answer(Service::patches, "/manifest.json", {.body = bytes});
    host.answer(Service::patches, "/manifest.json.sig",
                {.body = qv::format_signature_file(
                     {.key = key.public_key(), .signature = key.sign(qv::manifest_message(bytes))})});
  }

  // Waits until the start-up connection check has run and ended.
  bool ready() {
    return QTest::qWaitFor(
        [this] { return fixture.status_line() == "Connection check finished." && !fixture.app->busy(); },
        qv::testing_support::STATE_WAIT_MS);
  }

  bool install() {
    fixture.button("Download / Update")->click();
    const bool idle = QTest::qWaitFor([this] { return !fixture.app->busy(); }, qv::testing_support::STATE_WAIT_MS);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return idle;
  }

  QString installed() const { return q(read_file(fixture.dir / "Game" / "data" / "build.txt")); }
  std::string pinned() const {
    const auto pin = qv::pinned_key(fixture.dir / qv::KEY_PINS_FILE_NAME, host.address);
    return pin ? qv::key_fingerprint(pin->key) : "";
  }

  qv::testing_support::OwnTempLocation temp;  // first: everything below lives in it
  FakeHost host;
  LauncherFixture fixture;
};

}  // namespace

class SignedBuildsTest : public QObject {
  Q_OBJECT

 private slots:
  void a_changed_key_replaces_the_pin_only_on_an_explicit_yes_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("the player keeps the pinned key") << false;
    QTest::newRow("the player replaces it") << true;
  }
  void a_changed_key_replaces_the_pin_only_on_an_explicit_yes() {
    QFETCH(bool, yes);
    SignedFlow flow;
    QVERIFY(flow.ready());
    const SigningKey first = SigningKey::generate();
    flow.publish("1.0", 1, first);
    QVERIFY(flow.install());
    QCOMPARE(flow.installed(), QString("build 1.0"));
    QCOMPARE(q(flow.pinned()), q(qv::key_fingerprint(first.public_key())));
    QVERIFY(flow.fixture.questions.empty());

    // The host lost its key and made another; nothing by the old key vouches for it.
    const SigningKey second = SigningKey::generate();
    flow.publish("2.0", 1, second);
    flow.fixture.answer_yes = yes;
    QVERIFY(flow.install());

    const std::string pinned = qv::key_fingerprint(first.public_key());
    const std::string served = qv::key_fingerprint(second.public_key());
    QCOMPARE(int(flow.fixture.questions.size()), 1);
    const qv::Question& asked = flow.fixture.questions[0];
    const qv::Question expected = qv::key_change_question(pinned, served);
    QCOMPARE(q(asked.title), QString("The host's signing key has changed"));
    QCOMPARE(q(asked.text), q(expected.text));
    // One fingerprint above the other, where the player compares them best.
    QVERIFY(asked.text.find("\n" + pinned + "  (pinned)\n" + served + "  (new)\n") != std::string::npos);
    QCOMPARE(q(asked.yes), QString("Replace the pinned key"));
    QCOMPARE(q(asked.no), QString("Keep the pinned key"));
    if (yes) {
      QCOMPARE(flow.installed(), QString("build 2.0"));
      QCOMPARE(q(flow.pinned()), q(served));
      QCOMPARE(flow.fixture.status_line(), QString("Ready to play"));
    } else {
      QCOMPARE(flow.installed(), QString("build 1.0"));
      QCOMPARE(q(flow.pinned()), q(pinned));
      QCOMPARE(flow.host.count(Service::patches, "/builds/quarnvale-2.0.zip"), 0);
      const QString kept = q(qv::kept_pinned_key_text(pinned, served));
      QCOMPARE(flow.fixture.status_line(), kept);
      QCOMPARE(int(flow.fixture.dialogs.size()), 1);
      QCOMPARE(flow.fixture.dialogs[0].text, kept);
    }
  }

  // The box's default choice is no: Return on it, Escape, closing the box all keep the pin.
  void the_question_box_says_yes_only_when_yes_is_chosen_data() {
    QTest::addColumn<QString>("choice");  // the button clicked, or "Escape"
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes clicked") << "Replace the pinned key" << true;
    QTest::newRow("no clicked") << "Keep the pinned key" << false;
    QTest::newRow("Escape") << "Escape" << false;
    QTest::newRow("Return on the default") << "Return" << false;
  }
  void the_question_box_says_yes_only_when_yes_is_chosen() {
    QFETCH(QString, choice);
    QFETCH(bool, yes);
    const qv::Question question = qv::key_change_question("AAAA-BBBB-CCCC-DDDD-EEEE", "FFFF-GGGG-HHHH-IIII-JJJJ");
    const auto box = qv::themed_question_box(nullptr, question);
    QCOMPARE(int(box->buttons().size()), 2);
    QCOMPARE(box->defaultButton()->text(), QString("Keep the pinned key"));
    QVERIFY(box->escapeButton() == box->defaultButton());

    bool answered = false;
    QTimer::singleShot(0, [&] {
      auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (shown == nullptr) return;
      if (choice == "Escape" || choice == "Return") {
        QTest::keyClick(shown, choice == "Escape" ? Qt::Key_Escape : Qt::Key_Return);
      } else {
        for (QAbstractButton* button : shown->buttons()) {
          if (button->text() == choice) button->click();
        }
      }
      answered = true;
    });
    QCOMPARE(qv::ask_question(nullptr, question), yes);
    QVERIFY(answered);
  }
};

QTEST_MAIN(SignedBuildsTest)
#include "signed_builds_test.moc"
