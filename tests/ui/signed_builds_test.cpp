// Signed builds seen in the window: a host that signs with a key other than the pinned one, and no
// statement by the pinned key for it, is taken only when the player answers the question with both
// fingerprints with an explicit yes; the question box itself says no unless yes is chosen. The host
// key field takes only a fingerprint; the first key pinned is told in a message, and the settings
// show the pinned key as it changes. An invite link in the server field is taken only once the
// player has seen its host and key and said yes.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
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
#include "sign/invite_link.h"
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
  bool installed_nothing() const { return !fs::exists(fixture.dir / "Game" / "data" / "build.txt"); }
  std::string link_to(const SigningKey& key) const {
    return "quarnvale://" + host.address + "/?key=" + qv::key_fingerprint(key.public_key());
  }
  QLineEdit* host_key() const { return fixture.named<QLineEdit>("given_host_key"); }
  QString pinned_label() const { return fixture.named<QLabel>("pinned_host_key")->text(); }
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
      QCOMPARE(int(flow.fixture.dialogs.size()), 2);  // the first key's notice, then the refusal
      QCOMPARE(flow.fixture.dialogs[1].kind, qv::DialogKind::error);
      QCOMPARE(flow.fixture.dialogs[1].text, kept);
    }
  }

  // The field checks what is typed as --trust-key does, in the same words: no save, no install.
  void the_host_key_field_takes_only_a_fingerprint() {
    SignedFlow flow;
    QVERIFY(flow.ready());
    const SigningKey key = SigningKey::generate();
    flow.publish("1.0", 1, key);
    const std::string config = read_file(flow.fixture.config_path());
    const int checked = flow.host.count(Service::patches, "/manifest.json");  // by the start-up's check
    flow.fixture.advanced_toggle()->click();
    flow.host_key()->setText("nonsense");
    const QString refusal("Host key: 'nonsense' is no key fingerprint; it looks like ABCD-EFGH-IJKL-MNOP-QRST.");
    flow.fixture.button("Save settings")->click();
    QTRY_COMPARE_WITH_TIMEOUT(flow.fixture.status_line(), refusal, qv::testing_support::STATE_WAIT_MS);
    QCOMPARE(q(read_file(flow.fixture.config_path())), q(config));
    QVERIFY(flow.install());
    QCOMPARE(flow.fixture.status_line(), refusal);
    QVERIFY(flow.installed_nothing());
    QCOMPARE(flow.host.count(Service::patches, "/manifest.json"), checked);

    // Typed in lower case with blanks, the host's key is taken.
    std::string typed = qv::key_fingerprint(key.public_key());
    for (char& c : typed) c = c == '-' ? ' ' : char(std::tolower(static_cast<unsigned char>(c)));
    flow.host_key()->setText(q(typed));
    flow.fixture.button("Save settings")->click();
    QTRY_COMPARE_WITH_TIMEOUT(flow.fixture.status_line(), QString("Settings saved."),
                              qv::testing_support::STATE_WAIT_MS);
    QVERIFY(flow.install());
    QCOMPARE(flow.installed(), QString("build 1.0"));
  }

  // The first key pinned is told in a message the player reads, and the settings, open all along,
  // show it as soon as it is pinned, and the next one once the host moves to it.
  void the_key_notice_and_the_pinned_key_show_in_the_window() {
    SignedFlow flow;
    QVERIFY(flow.ready());
    flow.fixture.advanced_toggle()->click();
    QVERIFY(flow.pinned_label().contains("none"));
    const SigningKey first = SigningKey::generate();
    flow.publish("1.0", 1, first);
    QVERIFY(flow.install());
    const QString fingerprint = q(qv::key_fingerprint(first.public_key()));
    QCOMPARE(flow.pinned_label(), "Pinned key: " + fingerprint);
    QCOMPARE(int(flow.fixture.dialogs.size()), 1);
    QCOMPARE(flow.fixture.dialogs[0].kind, qv::DialogKind::information);
    QCOMPARE(flow.fixture.dialogs[0].text, "This host signs its builds; key " + fingerprint + ".");

    const SigningKey second = SigningKey::generate();
    flow.publish("2.0", 1, second);
    flow.fixture.answer_yes = true;
    QVERIFY(flow.install());
    QCOMPARE(flow.pinned_label(), "Pinned key: " + q(qv::key_fingerprint(second.public_key())));
  }

  // A link pasted into the server field: the host and the key are shown and asked about before
  // anything is fetched; no leaves the field as it was and writes nothing.
  void an_invite_link_is_taken_only_on_yes_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("the player declines") << false;
    QTest::newRow("the player takes it") << true;
  }
  void an_invite_link_is_taken_only_on_yes() {
    QFETCH(bool, yes);
    SignedFlow flow;
    QVERIFY(flow.ready());
    const SigningKey key = SigningKey::generate();
    flow.publish("1.0", 1, key);
    const std::string config = read_file(flow.fixture.config_path());
    const int checked = flow.host.count(Service::patches, "/manifest.json");  // by the start-up's check
    flow.fixture.answer_yes = yes;
    flow.fixture.entry("server_address")->setText(q(flow.link_to(key)));
    QVERIFY(flow.install());

    QCOMPARE(int(flow.fixture.questions.size()), 1);
    const std::string& asked = flow.fixture.questions[0].text;
    QVERIFY(asked.find(flow.host.address) != std::string::npos);
    QVERIFY(asked.find(qv::key_fingerprint(key.public_key())) != std::string::npos);
    QCOMPARE(flow.fixture.entry("server_address")->text(), q(flow.host.address));
    if (yes) {
      QCOMPARE(flow.installed(), QString("build 1.0"));
      QCOMPARE(q(flow.pinned()), q(qv::key_fingerprint(key.public_key())));
      QCOMPARE(flow.host_key()->text(), q(qv::key_fingerprint(key.public_key())));
    } else {
      QVERIFY(flow.installed_nothing());
      QCOMPARE(flow.host.count(Service::patches, "/manifest.json"), checked);
      QVERIFY(!fs::exists(flow.fixture.dir / qv::KEY_PINS_FILE_NAME));
      QCOMPARE(q(read_file(flow.fixture.config_path())), q(config));
    }
  }

  // A link opened by the desktop that names an https host: the sign-in keeps https, saved too.
  void an_https_link_keeps_https() {
    SignedFlow flow;
    QVERIFY(flow.ready());
    flow.fixture.answer_yes = true;
    const std::string link = flow.link_to(SigningKey::generate()) + "&scheme=https";
    QVERIFY(flow.fixture.app->take_invite_link(link));
    const QString auth = "https://" + q(flow.host.address) + ":8787";
    QCOMPARE(flow.fixture.entry("auth_url")->text(), auth);
    flow.fixture.advanced_toggle()->click();
    flow.fixture.button("Save settings")->click();
    QTRY_COMPARE_WITH_TIMEOUT(flow.fixture.status_line(), QString("Settings saved."),
                              qv::testing_support::STATE_WAIT_MS);
    QCOMPARE(q(qv::decode_json_body(read_file(flow.fixture.config_path()))["auth_url"].get<std::string>()), auth);
  }

  // A link taken whose key is not the one the host answers with: nothing is installed or pinned.
  void an_invite_link_refuses_an_impostor_from_the_first_contact() {
    SignedFlow flow;
    QVERIFY(flow.ready());
    flow.publish("1.0", 1, SigningKey::generate());
    flow.fixture.answer_yes = true;
    flow.fixture.entry("server_address")->setText(q(flow.link_to(SigningKey::generate())));
    QVERIFY(flow.install());
    QVERIFY(flow.installed_nothing());
    QVERIFY(flow.pinned().empty());
  }

  // Links that are not of the form, pasted or given to the option the desktop opens links with:
  // one sentence, no question, nothing fetched or written.
  void a_malformed_link_is_refused_with_a_sentence_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opened");  // by the desktop, else pasted into the server field
    const std::vector<std::pair<const char*, QString>> links = {
        {"no key", "quarnvale://127.0.0.1/"},
        {"quotes", "quarnvale://x\" --config \"/tmp/evil/?key=ABCD-EFGH-IJKL-MNOP-QRST"},
        {"spaces", "quarnvale://game box/?key=ABCD-EFGH-IJKL-MNOP-QRST"},
        {"an option", "quarnvale://--config=/etc/passwd/?key=ABCD-EFGH-IJKL-MNOP-QRST"},
        {"control characters", "quarnvale://gamebox/?key=ABCD-EFGH-IJKL-MNOP-QRST\x1b[2J\r\n--host"},
        {"100 KB", "quarnvale://" + QString(100 * 1024, 'a') + "/?key=ABCD-EFGH-IJKL-MNOP-QRST"},
        {"another scheme", "file:///etc/passwd"},
    };
    for (const auto& [name, link] : links) {
      QTest::newRow((std::string(name) + ", opened").c_str()) << link << true;
      if (link.startsWith("quarnvale:")) QTest::newRow((std::string(name) + ", pasted").c_str()) << link << false;
    }
  }
  void a_malformed_link_is_refused_with_a_sentence() {
    QFETCH(QString, link);
    QFETCH(bool, opened);
    SignedFlow flow;
    QVERIFY(flow.ready());
    const std::string config = read_file(flow.fixture.config_path());
    const int checked = flow.host.count(Service::patches, "/manifest.json");  // by the start-up's check
    if (opened) {
      QVERIFY(!flow.fixture.app->take_invite_link(link.toStdString()));
      QCoreApplication::processEvents();
    } else {
      flow.fixture.entry("server_address")->setText(link);
      QVERIFY(flow.install());
    }
    QVERIFY(flow.fixture.questions.empty());
    QCOMPARE(flow.fixture.status_line(), q(std::string(qv::INVITE_LINK_REFUSAL)));
    QCOMPARE(flow.fixture.entry("server_address")->text(), q(flow.host.address));
    QCOMPARE(flow.host.count(Service::patches, "/manifest.json"), checked);
    QCOMPARE(q(read_file(flow.fixture.config_path())), q(config));
    QVERIFY(!fs::exists(flow.fixture.dir / qv::KEY_PINS_FILE_NAME));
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
