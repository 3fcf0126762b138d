// A player's first session against the dev host started as its own process: the connection check,
// registration, sign-in, "Download / Update" and "▶  LAUNCH GAME", all through the window's buttons
// and the launcher's own task runner.

#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "e2e_support.h"
#include "support/devhost_process.h"
#include "support/loopback_address.h"

using namespace qv::testing_support;

namespace {

QString text_of(const qv::LauncherApp& app, const char* name) { return QString::fromStdString(app.form().text(name)); }

QString text_of(const qv::Json& record, const char* key) {
  return QString::fromStdString(record.value(key, std::string()));
}

// The NUL-separated command line of a running process, one element each.
std::vector<std::string> command_line_of(pid_t pid) {
  const std::string raw = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> args;
  std::string::size_type start = 0;
  for (auto end = raw.find('\0'); end != std::string::npos; end = raw.find('\0', start = end + 1)) {
    args.push_back(raw.substr(start, end - start));
  }
  return args;
}

// The dev host on the host's usual ports, on a loopback address of its own, so that the launcher
// derives every URL from the address the player types, as it would for a real host. Another
// program may take the address between the search and the start; then another one is tried.
std::unique_ptr<DevhostProcess> start_on_usual_ports(const TempDir& dir) {
  for (int attempt = 1;; ++attempt) {
    try {
      const DevhostListen listen{loopback_address_with_free_ports({8787, 8789, 8790}), true};
      return std::make_unique<DevhostProcess>(dir / "data", dir / "devhost.log", std::vector<std::string>{}, listen);
    } catch (const std::runtime_error&) {
      if (attempt == 3) throw;
    }
  }
}

bool contains(const std::vector<std::string>& items, const std::string& wanted) {
  return std::find(items.begin(), items.end(), wanted) != items.end();
}

}  // namespace

class DevhostEndToEndTest : public QObject {
  Q_OBJECT

 private slots:
  void a_player_registers_downloads_the_published_build_and_starts_it() {
    TempDir host_dir;
    const std::string published = publish_sample_game(host_dir, host_dir / "data" / "patches", "0.2.0-e2e", true);
    QVERIFY2(published.empty(), published.c_str());
    std::unique_ptr<DevhostProcess> host;
    try {
      host = start_on_usual_ports(host_dir);
    } catch (const std::exception& failure) {
      QFAIL(failure.what());
    }
    const std::string& address = host->address;

    LauncherFixture fixture;
    StartedGames games(fixture);
    qv::LauncherApp& app = *fixture.app;
    app.form().set_text("server_address", address);

    // The check that runs by itself shortly after start.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.status_line(), QString("Connection check finished."), FLOW_TIMEOUT_MS);
    // A task's last status reaches the window before its busy flag goes; a click before then is
    // answered "Please wait…".
    QTRY_VERIFY_WITH_TIMEOUT(!app.busy(), FLOW_TIMEOUT_MS);
    QCOMPARE(text_of(app, "top_status_var"), QString("Server · online"));
    QCOMPARE(text_of(app, "top_downloads_var"), QString("Downloads · update available"));
    QCOMPARE(text_of(app, "env_version_var"), QString("v0.2.0-e2e"));
    QCOMPARE(text_of(app, "auth_status"), QString("Auth: online — Quarnvale · new accounts: open"));
    QCOMPARE(text_of(app, "auth_url"), QString::fromStdString("http://" + address + ":8787"));

    app.form().set_text("user_var", "  alice ");
    app.form().set_text("pass_var", "secret1");
    fixture.button("Register")->click();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.status_line(), QString("Registration OK — click LAUNCH GAME."), FLOW_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!app.busy(), FLOW_TIMEOUT_MS);
    QCOMPARE(text_of(app, "logged_in_var"), QString("Account created — logged in as alice"));

    fixture.button("Log in")->click();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.status_line(), QString("Login OK — click LAUNCH GAME."), FLOW_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!app.busy(), FLOW_TIMEOUT_MS);
    QCOMPARE(text_of(app, "logged_in_var"), QString("Logged in as alice"));
    const qv::Json saved = qv::decode_json_body(read_file(fixture.config_path()));
    QCOMPARE(text_of(saved, "last_username"), QString("alice"));
    QCOMPARE(text_of(saved, "game_host"), QString::fromStdString(address));

    fixture.button("Download / Update")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!app.busy(), FLOW_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(
        fixture.status_line(),
        QString("Installed stub placeholder — Play still works. Ask the host to publish a real Godot/Unreal build "
                "when ready."),
        FLOW_TIMEOUT_MS);
    QCOMPARE(app.form().number("progress_var"), 1.0);
    const auto client = fixture.dir / "Game" / "Quarnvale.exe";
    QVERIFY(read_file(client) == read_file(QV_SAMPLE_GAME_EXE));
    const qv::Json record = qv::decode_json_body(read_file(fixture.dir / "Game" / "installed_version.json"));
    QCOMPARE(text_of(record, "version"), QString("0.2.0-e2e"));
    QCOMPARE(record.value("stub", false), true);
    // The host's key, pinned at this first contact, is told first.
    QCOMPARE(fixture.dialogs.size(), std::size_t{2});
    QCOMPARE(fixture.dialogs[0].kind, qv::DialogKind::information);
    QVERIFY(fixture.dialogs[0].text.startsWith("This host signs its builds; key "));
    QCOMPARE(fixture.dialogs[1].kind, qv::DialogKind::information);
    QVERIFY(fixture.dialogs[1].text.startsWith("Game files installed, but this is a stub placeholder"));

    fixture.button("▶  LAUNCH GAME")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!app.busy(), FLOW_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.status_line(),
                              QString("Stub game started — placeholder window only until the host publishes a real "
                                      "build."),
                              FLOW_TIMEOUT_MS);
    QCOMPARE(fixture.dialogs.size(), std::size_t{2});
    const auto pids = started_game_pids(fixture.dir / "launcher_launch.log");
    QCOMPARE(pids.size(), std::size_t{1});
    const std::string log = read_file(fixture.dir / "launcher_launch.log");
    QVERIFY2(log.find("\nmode=join\n") != std::string::npos, log.c_str());
    QVERIFY2(log.find("\nreturncode=still_running\n") != std::string::npos, log.c_str());

    // The game got the session: the file beside it, and the switches on its command line.
    const qv::Json session = qv::decode_json_body(read_file(fixture.dir / "Game" / "kx_session.json"));
    QCOMPARE(text_of(session, "username"), QString("alice"));
    QCOMPARE(text_of(session, "server_host"), QString::fromStdString(address));
    const std::string token = session.value("token", std::string());
    QVERIFY(!token.empty());
    QVERIFY2(log.find(token) == std::string::npos, "the access token reached the launch log");
    const auto args = command_line_of(pids[0]);
    QVERIFY(contains(args, "--kx-session=" + (fixture.dir / "Game" / "kx_session.json").string()));
    QVERIFY(contains(args, "--kx-user=alice"));
    QVERIFY(contains(args, "--kx-token=" + token));
    QVERIFY(contains(args, "--kx-server=" + address));
    QVERIFY(contains(args, "--kx-join=1"));

    QVERIFY(StartedGames::end(pids[0]));

    // The host publishes a new build with a file more: the update takes the rest from the install.
    const std::string republished = publish_sample_game(host_dir, host_dir / "data" / "patches", "0.2.1-e2e", true,
                                                        {{"data/notes.txt", "notes of 0.2.1"}});
    QVERIFY2(republished.empty(), republished.c_str());
    fixture.button("Download / Update")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!app.busy(), FLOW_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.status_line().startsWith("Installed stub placeholder"), FLOW_TIMEOUT_MS);
    QVERIFY(read_file(fixture.dir / "Game" / "data" / "notes.txt") == "notes of 0.2.1");
    QVERIFY(read_file(client) == read_file(QV_SAMPLE_GAME_EXE));
    fixture.button("Verify game files")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!app.busy(), FLOW_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.status_line(), QString("All 2 game files are intact."), FLOW_TIMEOUT_MS);
    QCOMPARE(host->stop(), 0);
  }
};

QTEST_MAIN(DevhostEndToEndTest)
#include "e2e_devhost_test.moc"
