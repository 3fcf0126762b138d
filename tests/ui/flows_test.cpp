// The player's flows seen in the window: the launcher against a fake host reached by typing its
// address, as a player would. The flows' own cases are tested without a window (tests/app); here
// each flow's reports reach the form (status line, progress bar, labels, top bar, dialogs), and
// the play state, the hints and choosing the client by hand, which are the window's own.

#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/json_text.h"
#include "core/path_text.h"
#include "core/text.h"
#include "entry_text_routes.h"
#include "install/site/install_site.h"
#include "launcher_fixture.h"
#include "net/speed_limit.h"
#include "support/end_client.h"
#include "support/fake_host.h"
#include "support/own_temp_location.h"
#include "support/published_build.h"
#include "ui/state_wait.h"

namespace fs = std::filesystem;
using qv::DialogKind;
using qv::Json;
using qv::LauncherApp;
using qv::testing_support::FakeHost;
using qv::testing_support::game_build;
using qv::testing_support::LauncherFixture;
using qv::testing_support::read_file;
using qv::testing_support::snapshot;
using qv::testing_support::TextRoute;
using qv::testing_support::write_file;
using qv::testing_support::ZipEntry;
using Service = FakeHost::Service;

namespace {

const QString CANNOT_REACH(
    "Cannot reach the server. Check the Server address, that the host is online, and that firewall allows TCP "
    "8787/8789/8790 and UDP 8788.");

QString q(const std::string& text) { return QString::fromStdString(text); }

// A launcher whose configuration names the fake host, in a temporary location of its own.
struct Flow {
  explicit Flow(std::set<Service> served = {Service::auth, Service::health, Service::patches})
      : host(std::move(served)), fixture(qv::testing_support::config_for(host)) {}
  // The launcher starts in a folder that `prepare` fills, with its start-up's work on the game folder
  // held by `hold_disk_work`.
  Flow(const std::function<void(const fs::path&)>& prepare, std::function<void()> hold_disk_work)
      : host({Service::auth, Service::health, Service::patches}),
        fixture(qv::testing_support::config_for(host), prepare, std::move(hold_disk_work)) {}

  LauncherApp& app() { return *fixture.app; }
  fs::path game_dir() const { return fixture.dir / "Game"; }
  QString field(const char* name) const { return q(fixture.app->form().text(name)); }
  Json saved_config() const { return qv::decode_json_body(read_file(fixture.config_path())); }

  // Waits until the start-up connection check has run and ended, then forgets what it asked.
  bool ready() {
    const bool checked = QTest::qWaitFor(
        [this] { return fixture.status_line() == "Connection check finished." && !fixture.app->busy(); }, 15000);
    const bool idle = finished();
    host.forget_requests();
    return checked && idle;
  }

  // Waits for the running task, then lets everything it posted arrive.
  bool finished() {
    const bool idle = QTest::qWaitFor([this] { return !fixture.app->busy(); }, 15000);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return idle;
  }

  void click(const QString& caption) { fixture.button(caption)->click(); }

  void fill_login(const std::string& user, const std::string& password) {
    fixture.app->form().set_text("pass_var", password);
    fixture.app->form().set_text("user_var", user);
  }

  Json publish(const std::string& version, const std::vector<ZipEntry>& entries, bool stub = false) {
    return qv::testing_support::publish_build(host, temp.path(), version, entries, stub);
  }

  // The launcher's download and staging folders still there.
  QStringList launcher_leftovers() const {
    QStringList found;
    for (const auto& name : qv::testing_support::launcher_leftovers(temp.path())) found << q(name);
    return found;
  }

  int archive_requests(const Json& manifest) const {
    return host.count(Service::patches, "/" + manifest["filename"].get<std::string>());
  }

  qv::testing_support::OwnTempLocation temp;  // first: everything below lives in it
  FakeHost host;
  LauncherFixture fixture;
};

struct FileState {
  std::string bytes;
  fs::file_time_type written;
  bool operator==(const FileState&) const = default;
};
FileState file_state(const fs::path& path) { return {read_file(path), fs::last_write_time(path)}; }

QString one_line(const Json& value) { return q(value.dump()); }

}  // namespace

class FlowsTest : public QObject {
  Q_OBJECT

 private slots:
  // --- Sign-in and registration ---

  void signing_in_and_registering_data() {
    QTest::addColumn<bool>("signed_in_before");  // as zed, token tok-0, display name Zed
    QTest::addColumn<bool>("registering");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("server_typed");
    QTest::addColumn<int>("reply_status");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("sent");  // empty: no request at all
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("remembered");

    const QString not_logged_in("Not logged in");
    QTest::newRow("sign-in: name trimmed, password as typed, display name from the answer")
        << false << false << "  alice  "
        << " pass word " << true << 200
        << R"({"access_token":"tok-1","username":"alice","display_name":"Alice of Vale"})"
        << R"({"username":"alice","password":" pass word "})"
        << "Login OK — click LAUNCH GAME."
        << "Logged in as Alice of Vale"
        << "tok-1"
        << "alice";
    QTest::newRow("registration: the typed name as display name, shown when the answer has none")
        << false << true << " bob "
        << "hunter22" << true << 200 << R"({"access_token":"tok-2","username":"bob"})"
        << R"({"username":"bob","password":"hunter22","display_name":"bob"})"
        << "Registration OK — click LAUNCH GAME."
        << "Account created — logged in as bob"
        << "tok-2"
        << "bob";
    QTest::newRow("sign-in refused: 401")
        << false << false << "alice"
        << "wrong" << true << 401 << R"({"detail":"Invalid credentials"})"
        << R"({"username":"alice","password":"wrong"})"
        << "Wrong username or password. Check with the host for your account." << not_logged_in << ""
        << "";
    QTest::newRow("an answer without a token keeps the earlier player")
        << true << false << "alice"
        << "pw" << true << 200 << R"({"username":"alice"})"
        << R"({"username":"alice","password":"pw"})"
        << "The server's answer did not include a login token."
        << "Logged in as Zed"
        << "tok-0"
        << "zed";
    QTest::newRow("validation: no server address")
        << false << false << "alice"
        << "pw" << false << 200 << "{}"
        << ""
        << "Enter the Server address your host gave you." << not_logged_in << ""
        << "";
  }
  void signing_in_and_registering() {
    QFETCH(bool, signed_in_before);
    QFETCH(bool, registering);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, server_typed);
    QFETCH(int, reply_status);
    QFETCH(QString, reply);
    QFETCH(QString, sent);
    QFETCH(QString, status);
    QFETCH(QString, label);
    QFETCH(QString, token);
    QFETCH(QString, remembered);

    Flow flow;
    QVERIFY(flow.ready());
    if (signed_in_before) {
      flow.host.answer_json(Service::auth, "/login",
                            R"({"access_token":"tok-0","username":"zed","display_name":"Zed"})");
      flow.fill_login("zed", "pw0");
      flow.click("Log in");
      QVERIFY(flow.finished());
      QCOMPARE(flow.field("logged_in_var"), QString("Logged in as Zed"));
      flow.host.forget_requests();
    }
    const std::string path = registering ? "/register" : "/login";
    flow.host.answer(Service::auth, path, FakeHost::Answer{.status = reply_status, .body = reply.toStdString()});
    if (!server_typed) flow.app().form().set_text("server_address", "");
    flow.fill_login(user.toStdString(), password.toStdString());

    QStringList statuses;
    flow.app().form().observe("status_var", [&] { statuses << flow.fixture.status_line(); });
    flow.click(registering ? "Register" : "Log in");
    QVERIFY(flow.finished());

    const bool succeeded = status.endsWith("click LAUNCH GAME.");
    QStringList expected_statuses;
    if (!sent.isEmpty()) expected_statuses << (registering ? "Creating account…" : "Logging in…");
    if (succeeded) expected_statuses << "Settings saved.";
    QCOMPARE(statuses, expected_statuses << status);
    const auto requests = flow.host.requests();
    if (sent.isEmpty()) {
      QCOMPARE(requests.size(), std::size_t{0});
    } else {
      // A sign-in that succeeds is followed by a quiet connection check of the three services.
      QCOMPARE(requests.size(), succeeded ? std::size_t{4} : std::size_t{1});
      QCOMPARE(q(requests[0].method), QString("POST"));
      QCOMPARE(q(requests[0].path), q(path));
      QCOMPARE(one_line(qv::decode_json_body(requests[0].body)), one_line(qv::decode_json_body(sent.toStdString())));
    }
    QCOMPARE(flow.fixture.status_line(), status);
    QCOMPARE(flow.field("logged_in_var"), label);
    QCOMPARE(q(flow.app().state().login().token), token);
    if (succeeded) {
      QVERIFY(flow.fixture.dialogs.empty());
    } else {
      QCOMPARE(flow.fixture.dialogs.size(), std::size_t{1});
      QCOMPARE(flow.fixture.dialogs[0].kind, DialogKind::error);
      QCOMPARE(flow.fixture.dialogs[0].text, status);
    }
    QCOMPARE(q(flow.saved_config().value("last_username", "")), remembered);
  }

  // What a sign-in sends is what the fields show, whichever way their text got there.
  void signing_in_sends_what_the_fields_show_data() {
    qv::testing_support::add_text_route_rows();
  }
  void signing_in_sends_what_the_fields_show() {
    QFETCH(TextRoute, route);
    Flow flow;
    QVERIFY(flow.ready());
    flow.host.answer_json(Service::auth, "/login", R"({"access_token":"tok-1","username":"nobody_zz"})");
    QTest::keyClicks(flow.fixture.entry("user_var"), "player1");
    QTest::keyClicks(flow.fixture.entry("pass_var"), "typed");
    put_text(flow.fixture.entry("user_var"), route, "nobody_zz");
    put_text(flow.fixture.entry("pass_var"), route, "spoken");
    flow.click("Log in");
    QVERIFY(flow.finished());
    const auto requests = flow.host.requests();
    QVERIFY(!requests.empty());
    QCOMPARE(one_line(qv::decode_json_body(requests[0].body)),
             one_line(Json{{"username", "nobody_zz"}, {"password", "spoken"}}));
    QCOMPARE(flow.field("user_var"), QString("nobody_zz"));
  }

  // --- Connection check and top bar ---

  void the_connection_check_fills_the_top_bar_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("auth");
    QTest::addColumn<QString>("game");
    QTest::addColumn<QString>("patches");
    QTest::addColumn<QString>("patches_url");  // {host} stands for the host's address
    QTest::addColumn<QString>("top_server");
    QTest::addColumn<QString>("top_downloads");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("top_signing");  // "" while hidden

    QTest::newRow("all online; the auth service advertises a patch base elsewhere, which the install does not use")
        << "advertised"
        << "Auth: online — Quarnvale Auth · new accounts: open"
        << "Game server: stub — no dedicated host on UDP 8788 yet. Solo: use Host / Solo. Play will try join then "
           "fall back locally."
        << "Game files: update available (you: none → server: 1.3.0)"
        << "http://{host}:8790"
        << "Server · online"
        << "Downloads · update available"
        << "v1.3.0"
        << "Builds · unsigned";
    QTest::newRow("every service refused")
        << "refused"
        << "Auth: offline — " + CANNOT_REACH << "Game server health offline — use Host / Solo for local play."
        << "Game files CDN offline (port 8790) — ask host to start Docker patches service and open TCP 8790"
        << "http://{host}:8790"
        << "Server · offline"
        << "Downloads · offline"
        << "Version —"
        << "";
  }
  void the_connection_check_fills_the_top_bar() {
    QFETCH(QString, scenario);
    QFETCH(QString, auth);
    QFETCH(QString, game);
    QFETCH(QString, patches);
    QFETCH(QString, patches_url);
    QFETCH(QString, top_server);
    QFETCH(QString, top_downloads);
    QFETCH(QString, version);
    QFETCH(QString, top_signing);

    std::set<Service> served = {Service::auth, Service::health, Service::patches};
    if (scenario == "refused") served.clear();
    Flow flow(served);
    QVERIFY(flow.ready());
    const auto& address = flow.host.address;
    if (scenario == "advertised") {
      flow.host.advertise_builds_elsewhere();
    }

    flow.click("Check");
    QVERIFY(flow.finished());

    QCOMPARE(flow.field("auth_status"), auth);
    QCOMPARE(flow.field("game_status"), game);
    QCOMPARE(flow.field("patches_status"), patches);
    QCOMPARE(flow.field("patches_url"), QString(patches_url).replace("{host}", q(address)));
    QCOMPARE(flow.field("top_status_var"), top_server);
    QCOMPARE(flow.field("top_downloads_var"), top_downloads);
    QCOMPARE(flow.field("env_version_var"), version);
    const auto* signing = flow.fixture.named<QLabel>("top_signing");
    QCOMPARE(signing->isVisibleTo(signing->window()) ? signing->text() : QString(), top_signing);
    QCOMPARE(flow.fixture.status_line(), QString("Connection check finished."));
    QVERIFY(flow.fixture.dialogs.empty());
  }

  // A host's page with CR LF line ends, 300 KB of it: the status line, "…more", the dialog and what
  // the support report keeps show its lines as lines, each up to the same bound, with a word that
  // the rest was cut.
  void a_long_failure_shows_its_lines_up_to_the_reports_bound() {
    Flow flow;
    QVERIFY(flow.ready());
    std::string page;
    // No digits: a status code in the page would choose another wording.
    while (page.size() < 300 * 1024) page += "a line of the page\r\n";
    flow.host.answer(Service::auth, "/login",
                     FakeHost::Answer{.status = 418, .body = page, .content_type = "text/html"});
    flow.fill_login("alice", "pw");
    flow.click("Log in");
    QVERIFY(flow.finished());

    const QString status = flow.fixture.status_line();
    QVERIFY2(status.startsWith("HTTP 418: a line of the page\n  a line of the page\n"), qPrintable(status.left(80)));
    QVERIFY(status.endsWith(QString::fromUtf8(qv::LONG_TEXT_CUT_NOTE.data(), qv::LONG_TEXT_CUT_NOTE.size())));
    QVERIFY(status.toUtf8().size() <= static_cast<qsizetype>(qv::LONG_TEXT_BYTES + qv::LONG_TEXT_CUT_NOTE.size()));
    QVERIFY(status.toUtf8().size() > static_cast<qsizetype>(qv::LONG_TEXT_BYTES - 100));
    auto* line = flow.fixture.named<QLabel>("status_line");
    QVERIFY(line->text().startsWith("HTTP 418: a line of the page\n  a line of the page\n"));
    QCOMPARE(flow.fixture.dialogs.size(), std::size_t{1});
    QCOMPARE(flow.fixture.dialogs[0].text, status);
    flow.fixture.named<QPushButton>("status_more")->click();
    QCOMPARE(flow.fixture.dialogs.size(), std::size_t{2});
    QCOMPARE(flow.fixture.dialogs[1].text, status);
    const auto failures = flow.app().state().recent_failures();
    QVERIFY(!failures.empty());
    // The failure is kept a little longer, for the report to mask before it cuts it the same way.
    QCOMPARE(q(qv::bounded_long_text(failures.back())), status);
  }

  // A check that cannot read the manifest no longer vouches for the host's signatures, as --check
  // says "Builds · —" then.
  void the_signing_word_goes_when_the_manifest_cannot_be_read() {
    Flow flow;
    QVERIFY(flow.ready());
    flow.host.answer_json(Service::patches, "/manifest.json", R"({"version":"1.3.0","filename":"q.zip"})");
    flow.click("Check");
    QVERIFY(flow.finished());
    const auto* signing = flow.fixture.named<QLabel>("top_signing");
    QVERIFY(signing->isVisibleTo(signing->window()));
    QCOMPARE(signing->text(), QString("Builds · unsigned"));

    flow.host.answer(Service::patches, "/manifest.json", FakeHost::Answer{.status = 503, .body = "down"});
    flow.click("Check");
    QVERIFY(flow.finished());
    QCOMPARE(flow.field("top_downloads_var"), QString("Downloads · check"));
    QVERIFY(!signing->isVisibleTo(signing->window()));
    QCOMPARE(flow.app().state().build_signing().state, qv::BuildSigning::State::unknown);
  }

  // --- Install and update ---

  // A previous build that a cut-off install left set aside is removed after the window shows, and
  // an install asked for meanwhile waits for that, saying so in the status line.
  // Cancel stands beside the progress bar while a task runs. Pressed, the task stops with
  // "Cancelled." and no dialog, Game untouched; the next task runs as ever.
  void cancel_stops_the_running_task_and_the_next_one_runs() {
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    Flow flow([](const fs::path&) {},
              [&] {
                held = true;
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
              });
    flow.fixture.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(flow.fixture.window()));
    QTRY_VERIFY_WITH_TIMEOUT(held.load(), qv::testing_support::STATE_WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(flow.field("auth_status") != "Auth: not checked" && !flow.app().busy(),
                             qv::testing_support::STATE_WAIT_MS);
    QPushButton* cancel = flow.fixture.button("Cancel");
    // The check's end reaches the window through its queue, a moment after the busy flag goes.
    QTRY_VERIFY_WITH_TIMEOUT(!cancel->isVisible(), qv::testing_support::STATE_WAIT_MS);
    const Json manifest = flow.publish("1.2.0", game_build("first"));

    flow.click("Download / Update");  // waits for the start-up's work
    QTRY_VERIFY_WITH_TIMEOUT(cancel->isVisible(), qv::testing_support::STATE_WAIT_MS);
    cancel->click();
    release = true;
    QVERIFY(flow.finished());
    QCOMPARE(flow.fixture.status_line(), QString("Cancelled."));
    QVERIFY(flow.fixture.dialogs.empty());
    QVERIFY(!cancel->isVisible());
    QVERIFY(!fs::exists(flow.game_dir() / "Quarnvale.exe"));

    flow.click("Download / Update");
    QVERIFY(flow.finished());
    QCOMPARE(flow.fixture.status_line(), QString("Ready to play"));
    QCOMPARE(q(read_file(flow.game_dir() / "data" / "build.txt")), QString("first"));
    QVERIFY(flow.fixture.dialogs.empty());
  }

  void the_start_up_work_on_the_game_folder_follows_the_window_and_an_install_waits_for_it() {
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    fs::path set_aside;
    Flow flow(
        [&](const fs::path& folder) {
          write_file(folder / "Game" / "installed_version.json", R"({"version":"1.0.0"})");
          write_file(folder / "Game" / "Quarnvale.exe", "old");
          set_aside = qv::install_site(folder / "Game").set_aside_dir;
          for (int part = 0; part < 20; ++part) write_file(set_aside / "data" / std::to_string(part), "old");
        },
        [&] {
          held = true;
          while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    flow.fixture.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(flow.fixture.window()));
    QTRY_VERIFY_WITH_TIMEOUT(held.load(), qv::testing_support::STATE_WAIT_MS);
    QVERIFY(fs::exists(set_aside));

    // The connection check needs no disk: it runs meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(flow.field("auth_status") != "Auth: not checked" && !flow.app().busy(),
                             qv::testing_support::STATE_WAIT_MS);
    const Json manifest = flow.publish("1.2.0", game_build("first"));
    flow.click("Download / Update");
    flow.app().form().set_text("status_var", "-");  // from here on only the install writes it
    QTRY_COMPARE_WITH_TIMEOUT(flow.fixture.status_line(), QString("Checking the game folder…"),
                              qv::testing_support::STATE_WAIT_MS);
    QVERIFY(flow.app().busy());
    QCOMPARE(flow.archive_requests(manifest), 0);
    QVERIFY(fs::exists(set_aside));

    release = true;
    QVERIFY(flow.finished());
    QCOMPARE(flow.fixture.status_line(), QString("Ready to play"));
    QVERIFY(!fs::exists(set_aside));
    QCOMPARE(flow.archive_requests(manifest), 2);  // the archive's last bytes, then the archive
    QCOMPARE(q(read_file(flow.game_dir() / "data" / "build.txt")), QString("first"));
    QVERIFY(flow.fixture.dialogs.empty());
  }

  void download_installs_then_the_next_run_is_up_to_date() {
    Flow flow;
    QVERIFY(flow.ready());
    const Json manifest = flow.publish("1.2.0", game_build("first"));
    std::vector<double> fractions;
    flow.app().form().observe("progress_var", [&] { fractions.push_back(flow.app().form().number("progress_var")); });

    flow.click("Download / Update");
    QVERIFY(flow.finished());

    QCOMPARE(flow.fixture.status_line(), QString("Ready to play"));
    QVERIFY(flow.fixture.dialogs.empty());
    // The archive's last bytes for the room it needs unpacked, then the archive.
    QCOMPARE(flow.archive_requests(manifest), 2);
    QCOMPARE(flow.field("top_downloads_var"), QString("Downloads · up to date"));
    QVERIFY(!fractions.empty());
    QCOMPARE(fractions.back(), 1.0);
    QVERIFY(std::is_sorted(fractions.begin(), fractions.end()));
    // One block of a small archive whose length the server announces: the download's full share.
    QVERIFY(std::find(fractions.begin(), fractions.end(), 0.88) != fractions.end());

    // The lone top-level folder is unwrapped into Game; the record follows the manifest.
    const fs::path client = flow.game_dir() / "Quarnvale.exe";
    QCOMPARE(q(read_file(flow.game_dir() / "data" / "build.txt")), QString("first"));
    QCOMPARE(one_line(qv::decode_json_body(read_file(flow.game_dir() / "installed_version.json"))),
             one_line(Json{{"product", "Quarnvale"},
                           {"version", "1.2.0"},
                           {"sha256", manifest["sha256"]},
                           {"exe_relative", "Quarnvale.exe"},
                           {"stub", false}}));
    const Json saved = flow.saved_config();
    QCOMPARE(q(saved.value("installed_version", "")), QString("1.2.0"));
    QVERIFY(fs::equivalent(saved.value("client_exe", ""), client));
    QCOMPARE(flow.field("client_exe"), q(saved.value("client_exe", "")));
    QCOMPARE(flow.launcher_leftovers(), QStringList());
    QCOMPARE(flow.field("client_hint"), QString("Ready to play — version 1.2.0"));
    QVERIFY(flow.app().state().remote_manifest().has_value());
    QCOMPARE(one_line(*flow.app().state().remote_manifest()), one_line(manifest));

    // Up to date: nothing downloaded, nothing in Game or config.json rewritten.
    // config.json is dated an hour back first, so a rewrite would show in its time.
    const auto game_before = snapshot(flow.game_dir());
    fs::last_write_time(flow.fixture.config_path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto config_before = file_state(flow.fixture.config_path());
    flow.app().tasks().start_task([&] { flow.app().actions().ensure_game_installed(qv::Force::no); });
    QVERIFY(flow.finished());
    QCOMPARE(flow.fixture.status_line(), QString("Ready to play"));
    QCOMPARE(flow.app().form().number("progress_var"), 1.0);
    QCOMPARE(flow.archive_requests(manifest), 2);
    QVERIFY(snapshot(flow.game_dir()) == game_before);
    QVERIFY(file_state(flow.fixture.config_path()) == config_before);
    QVERIFY(fs::equivalent(flow.field("client_exe").toStdString(), client));
    QVERIFY(flow.fixture.dialogs.empty());
    QCOMPARE(flow.launcher_leftovers(), QStringList());
  }

  void an_idle_window_fetches_the_coming_build_ahead_and_gives_way_to_the_player() {
    QStringList statuses;  // outlives the window, whose observer writes it
    Flow flow;
    QVERIFY(flow.ready());
    const Json current = flow.publish("1.0", game_build("1.0"));
    flow.click("Download / Update");
    QVERIFY(flow.finished());
    // The host announces 1.1, whose bytes do not deflate; slowly fetched, it is still under way
    // when the player asks for something.
    std::mt19937 random(3);
    std::string noise(1 << 20, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    auto entries = game_build("1.1");
    entries.push_back(qv::testing_support::file_entry("Quarnvale/data/noise.bin", noise));
    const Json coming = flow.publish("1.1", entries);
    Json announced = current;
    announced["upcoming"] = coming;
    qv::testing_support::serve_manifest(flow.host, announced);
    qv::set_download_speed_limit(100 * 1024);

    flow.click("Check");
    QTRY_VERIFY_WITH_TIMEOUT(flow.field("top_downloads_var").startsWith("Downloads · up to date · Next build v1.1 · "),
                             qv::testing_support::STATE_WAIT_MS);
    // The player's click takes over at once; the fetch ahead goes on afterwards from what it kept.
    const fs::path part = qv::install_site(flow.game_dir()).download_dir / "quarnvale-1.1.zip";
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(part) && fs::file_size(part) > 0, qv::testing_support::STATE_WAIT_MS);
    flow.app().form().observe("status_var", [&] { statuses << flow.field("status_var"); });
    flow.click("Check");
    QTRY_VERIFY_WITH_TIMEOUT(statuses.contains("Connection check finished."), qv::testing_support::STATE_WAIT_MS);
    QVERIFY(!statuses.contains("Please wait…"));
    qv::set_download_speed_limit(0);
    QTRY_COMPARE_WITH_TIMEOUT(flow.field("top_downloads_var"),
                              QString("Downloads · up to date · Next build v1.1 ready"),
                              qv::testing_support::STATE_WAIT_MS);
    QVERIFY(flow.finished());
    QCOMPARE(q(read_file(flow.game_dir() / "data" / "build.txt")), QString("1.0"));
    QVERIFY(flow.fixture.dialogs.empty());

    // Live: the update takes what was fetched, and nothing of the archive is asked for.
    qv::testing_support::serve_manifest(flow.host, coming);
    flow.host.forget_requests();
    flow.click("Download / Update");
    QVERIFY(flow.finished());
    QTRY_VERIFY_WITH_TIMEOUT(!flow.app().busy() && flow.fixture.status_line() == "Ready to play",
                             qv::testing_support::STATE_WAIT_MS);
    QCOMPARE(q(read_file(flow.game_dir() / "data" / "build.txt")), QString("1.1"));
    QCOMPARE(flow.archive_requests(coming), 0);
    QTRY_COMPARE_WITH_TIMEOUT(flow.field("top_downloads_var"), QString("Downloads · up to date"),
                              qv::testing_support::STATE_WAIT_MS);
  }

  // What was fetched ahead for a coming build that the host withdrew while the launcher was closed
  // goes at the window's first look at the host's manifest.
  void a_coming_build_withdrawn_while_closed_is_removed_at_the_first_look() {
    fs::path kept;
    Flow flow(
        [&kept](const fs::path& dir) {
          const fs::path download = qv::install_site(dir / "Game").download_dir;
          write_file(download / "coming-build.json", R"({"version":"1.1","sha256":")" + std::string(64, 'c') + R"("})");
          kept = download / "parts" / std::string(64, 'd');
          write_file(kept, "a part of 1.1");
        },
        {});
    QVERIFY(flow.ready());
    flow.publish("1.0", game_build("1.0"));
    flow.click("Check");
    QTRY_VERIFY_WITH_TIMEOUT(!fs::exists(kept), qv::testing_support::STATE_WAIT_MS);
    QVERIFY(!fs::exists(qv::install_site(flow.game_dir()).download_dir / "coming-build.json"));
    QVERIFY(flow.finished());
    QCOMPARE(flow.field("top_downloads_var").contains("Next build"), false);
  }

  void a_stub_build_installs_and_says_so_once() {
    Flow flow;
    QVERIFY(flow.ready());
    flow.publish("0.1.0-stub", game_build("stub"), /*stub=*/true);
    flow.click("Download / Update");
    QVERIFY(flow.finished());
    QCOMPARE(flow.fixture.status_line(),
             QString("Installed stub placeholder — Play still works. Ask the host to publish a real Godot/Unreal "
                     "build when ready."));
    QCOMPARE(flow.app().form().number("progress_var"), 1.0);
    QCOMPARE(flow.fixture.dialogs.size(), std::size_t{1});
    QCOMPARE(flow.fixture.dialogs[0].kind, DialogKind::information);
    QCOMPARE(flow.fixture.dialogs[0].title, QString("Quarnvale"));
    QCOMPARE(flow.fixture.dialogs[0].text,
             QString("Game files installed, but this is a stub placeholder — not the full game yet.\n\nYou can still "
                     "click Play. Tell the host when you need a real client build."));
    QCOMPARE(flow.field("client_hint"),
             QString("Stub v0.1.0-stub installed — Play works, but this is only a placeholder until the host "
                     "publishes a real game build."));
    QCOMPARE(flow.launcher_leftovers(), QStringList());
  }

  void verify_game_files_mends_a_damaged_install_in_the_background() {
    Flow flow;
    QVERIFY(flow.ready());
    // Names a host made to fool a reader. Windows holds no control character below U+0020 and no
    // colon in a name; the C1 controls, which it holds, fool a terminal as well.
#ifdef Q_OS_WIN
    const std::string title_and_return =
        "#\xC2\x9D"
        "0;PWNED\xC2\x9C\xC2\x8D.pak";
    const std::string fake_line =
        "a\xC2\x85"
        "changed fake\xC2\x9B.pak";
    const QString shown_title_and_return = "\"#\\u009D0;PWNED\\u009C\\u008D.pak\"";
    const QString shown_fake_line = "\"a\\u0085changed fake\\u009B.pak\"";
#else
    const std::string title_and_return = "\x1B]0;PWNED\x07\r.pak";
    const std::string fake_line = "a\nchanged: fake\xC2\x9B.pak";
    const QString shown_title_and_return = "\"\\x1B]0;PWNED\\x07\\r.pak\"";
    const QString shown_fake_line = "\"a\\nchanged: fake\\u009B.pak\"";
#endif
    std::vector<ZipEntry> build = game_build("first");
    build.push_back(qv::testing_support::file_entry("Quarnvale/" + title_and_return, "pack"));
    build.push_back(qv::testing_support::file_entry("Quarnvale/" + fake_line, "pack"));
    flow.publish("1.2.0", build);
    flow.click("Download / Update");
    QVERIFY(flow.finished());

    flow.click("Verify game files");
    QVERIFY(flow.finished());
    QCOMPARE(flow.fixture.status_line(), QString("All 4 game files are intact."));
    QCOMPARE(flow.app().form().number("progress_var"), 1.0);

    // The status line says which files were wrong; names made to fool a reader show every byte. A
    // file the build did not bring is the player's, and no damage.
    write_file(flow.game_dir() / "data" / "build.txt", "damaged");
    write_file(flow.game_dir() / qv::path_from_utf8(title_and_return), "damaged");
    write_file(flow.game_dir() / qv::path_from_utf8(fake_line), "damaged");
    write_file(flow.game_dir() / "Saved" / "player.sav", "mine");
    flow.click("Verify game files");
    QVERIFY(flow.finished());
    const QString repaired("Game files repaired. 4 game files checked: 0 missing, 3 changed.\nchanged: " +
                           shown_title_and_return + "\nchanged: " + shown_fake_line + "\nchanged: data/build.txt");
    QCOMPARE(flow.fixture.status_line(), repaired);
    QCOMPARE(flow.fixture.named<QLabel>("status_line")->text(), repaired);
    QCOMPARE(q(read_file(flow.game_dir() / "Saved" / "player.sav")), QString("mine"));
    QCOMPARE(q(read_file(flow.game_dir() / "data" / "build.txt")), QString("first"));
    QVERIFY(flow.fixture.dialogs.empty());
  }

  // --- Play state and hints ---

  void the_play_state_follows_login_install_and_client_data() {
    QTest::addColumn<bool>("logged_in");
    QTest::addColumn<bool>("stub");
    QTest::addColumn<bool>("client");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("hint");

    const QString stub_hint(
        "Logged in — use Host / Solo for local testing. This install is a stub placeholder (not the full game yet).");
    const QString client_hint(
        "Solo: use Host / Solo. Play joins a dedicated/friend host (falls back to local host if nobody answers).");
    const QString install_hint(
        "Logged in — Download or Play installs the game. For solo testing prefer Host / Solo after install.");
    const QString will_log_in("Click LAUNCH GAME or Host / Solo — will log in first, then launch.");
    const QString log_in_first("Log in first — then Host / Solo (alone) or LAUNCH GAME (join a host).");
    QTest::newRow("in, stub, client") << true << true << true << ""
                                      << "" << true << stub_hint;
    QTest::newRow("in, stub, no client: the stub alone decides") << true << true << false << ""
                                                                 << "" << true << stub_hint;
    QTest::newRow("in, client, entries cleared") << true << false << true << ""
                                                 << "" << true << client_hint;
    QTest::newRow("in, nothing installed") << true << false << false << "alice"
                                           << "pw" << true << install_hint;
    QTest::newRow("out, both entries filled") << false << true << true << "alice"
                                              << "pw" << true << will_log_in;
    QTest::newRow("out, password of blanks counts") << false << false << false << "alice"
                                                    << "  " << true << will_log_in;
    QTest::newRow("out, user name of blanks") << false << false << true << "  "
                                              << "pw" << false << log_in_first;
  }
  void the_play_state_follows_login_install_and_client() {
    QFETCH(bool, logged_in);
    QFETCH(bool, stub);
    QFETCH(bool, client);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, enabled);
    QFETCH(QString, hint);

    Flow flow;
    QVERIFY(flow.ready());
    if (logged_in) {
      flow.host.answer_json(Service::auth, "/login", R"({"access_token":"tok","username":"alice"})");
      flow.fill_login("alice", "pw");
      flow.click("Log in");
      QVERIFY(flow.finished());
      QCOMPARE(flow.field("logged_in_var"), QString("Logged in as alice"));
    }
    if (stub) write_file(flow.game_dir() / "installed_version.json", R"({"version":"0.1","stub":true})");
    if (client) {
      write_file(flow.fixture.dir / "picked" / "client.bin", "x");
      flow.app().form().set_text("client_exe", (flow.fixture.dir / "picked" / "client.bin").string());
    }
    // Every edit of the entries refreshes the play state.
    flow.fill_login(user.toStdString(), password.toStdString());
    QCoreApplication::processEvents();

    QCOMPARE(flow.field("play_hint"), hint);
    QCOMPARE(flow.fixture.button("▶  LAUNCH GAME")->isEnabled(), enabled);
    QCOMPARE(flow.fixture.button("Host / Solo")->isEnabled(), enabled);
  }

  void browse_cancelled_changes_nothing_and_a_choice_is_saved() {
    Flow flow;
    QVERIFY(flow.ready());
    QStringList asked;
    QString answer;
    flow.fixture.answer_file = [&](const QString& title, const QString& folder, const QString& filters) {
      asked = {title, folder, filters};
      return answer;
    };
    const QString hint_before = flow.field("client_hint");
    const QString play_hint_before = flow.field("play_hint");
    const QString status_before = flow.fixture.status_line();
    const auto config_before = file_state(flow.fixture.config_path());

    flow.click("Browse…");
    QCoreApplication::processEvents();
    QCOMPARE(asked.value(0), QString("Select Quarnvale game"));
    // No Game folder yet: the dialog opens in the launcher's own folder.
    QVERIFY(fs::equivalent(asked.value(1).toStdString(), flow.fixture.dir.path()));
    QVERIFY2(asked.value(2).startsWith("Game (*.exe *.cmd *.bat);;All files"), qPrintable(asked.value(2)));
    QCOMPARE(flow.field("client_exe"), QString());
    QCOMPARE(flow.field("client_hint"), hint_before);
    QCOMPARE(flow.field("play_hint"), play_hint_before);
    QCOMPARE(flow.fixture.status_line(), status_before);
    QVERIFY(file_state(flow.fixture.config_path()) == config_before);

    const fs::path picked = flow.fixture.dir / "picked" / "my game.exe";
    write_file(picked, "x");
    answer = q(picked.string());
    flow.click("Browse…");
    QCoreApplication::processEvents();
    QCOMPARE(flow.field("client_exe"), answer);
    QCOMPARE(q(flow.saved_config().value("client_exe", "")), answer);
    QCOMPARE(flow.fixture.status_line(), QString("Settings saved."));
    QCOMPARE(flow.field("client_hint"), QString("Ready to play — version unknown"));
    QVERIFY(flow.fixture.dialogs.empty());
  }

  // --- The game start ---

  void launch_game_signs_in_installs_and_starts_the_client() {
    Flow flow;
    QVERIFY(flow.ready());
    flow.publish("1.2.0", game_build("first"));
    flow.host.answer_json(Service::auth, "/login",
                          R"({"access_token":"tok-secret-4711","username":"alice","display_name":"Alice"})");
    flow.fill_login("alice", "pw");
    // The auth service was down when the window checked; it is up by the time the player clicks, and
    // the sign-in that LAUNCH GAME makes refreshes the top bar as Log in does.
    QCOMPARE(flow.field("top_status_var"), QString("Server · offline"));
    flow.host.answer_json(Service::auth, "/health", R"({"product":"Quarnvale Auth","registration_enabled":true})");

    flow.click("▶  LAUNCH GAME");
    QVERIFY(flow.finished());
    QCOMPARE(flow.field("top_status_var"), QString("Server · online"));

    const QRegularExpression started("^Game started \\(pid (\\d+)\\) — look for the game window\\.$");
    const auto match = started.match(flow.fixture.status_line());
    QVERIFY2(match.hasMatch(), qPrintable(flow.fixture.status_line()));
    const int pid = match.captured(1).toInt();
    QVERIFY(pid > 0);
    const qv::testing_support::EndClient end_client{pid};  // the game is let go, never stopped
    QVERIFY(qv::testing_support::process_running(pid));
    QVERIFY(flow.fixture.dialogs.empty());
    QCOMPARE(flow.field("logged_in_var"), QString("Logged in as Alice"));

    // What the game was handed is the play flow's own test (tests/app); here: it got its switches.
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(flow.game_dir() / "argv.txt"), qv::testing_support::STATE_WAIT_MS);
    QVERIFY(read_file(flow.game_dir() / "argv.txt").ends_with("--kx-join=1\n"));
  }

  // The line is the game's while it runs: the coming build is fetched ahead only once the game the
  // window started has ended.
  void the_coming_build_is_fetched_ahead_once_the_game_has_ended() {
    Flow flow;
    QVERIFY(flow.ready());
    const Json current = flow.publish("1.0", game_build("1.0"));
    const Json coming = flow.publish("1.1", game_build("1.1"));
    Json announced = current;
    announced["upcoming"] = coming;
    qv::testing_support::serve_manifest(flow.host, announced);
    flow.host.answer_json(Service::auth, "/login", R"({"access_token":"tok-1","username":"alice"})");
    flow.fill_login("alice", "pw");

    flow.click("▶  LAUNCH GAME");
    QVERIFY(flow.finished());
    const QRegularExpression started("^Game started \\(pid (\\d+)\\)");
    const auto match = started.match(flow.fixture.status_line());
    QVERIFY2(match.hasMatch(), qPrintable(flow.fixture.status_line()));
    const int pid = match.captured(1).toInt();
    QVERIFY(!flow.app().busy());
    QCOMPARE(flow.archive_requests(coming), 0);

    qv::testing_support::end_client(pid);
    QTRY_COMPARE_WITH_TIMEOUT(flow.field("top_downloads_var"),
                              QString("Downloads · up to date · Next build v1.1 ready"),
                              qv::testing_support::STATE_WAIT_MS);
    QVERIFY(flow.finished());
    QCOMPARE(q(read_file(flow.game_dir() / "data" / "build.txt")), QString("1.0"));
  }
};

QTEST_MAIN(FlowsTest)
#include "flows_test.moc"
