#include "app/settings_form.h"

#include <QApplication>
#include <QFocusEvent>
#include <QTest>
#include <algorithm>

#include "app/report_secrets.h"
#include "core/errors.h"
#include "core/json_text.h"
#include "core/path_text.h"
#include "core/platform_text.h"
#include "entry_text_routes.h"
#include "install/record/install_record.h"
#include "install/record/recorded_tree.h"
#include "install/site/folder_link.h"
#include "launch/launch_wrapper.h"
#include "launcher_fixture.h"
#include "net/proxy.h"
#include "net/speed_limit.h"
#include "support/refused_port.h"
#include "ui/qt_text.h"
#include "ui/state_wait.h"

using qv::Json;
using qv::testing_support::LauncherFixture;
using qv::testing_support::read_file;
using qv::testing_support::TextRoute;

namespace {

// Delivers the focus loss straight to the line edit, so the tests need neither a shown window nor
// real keyboard focus. sendEvent returns after the handler has run, so changed fields can be read
// at once, while the tests wait for a status message.
void leave_server_field(const LauncherFixture& fixture) {
  // sendEvent takes no ownership, so the event can live on the stack.
  QFocusEvent focus_out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(fixture.entry("server_address"), &focus_out);
}

// Leaves the game port alone, so a test that needs another port sets it separately. Callers pass
// "x", "y" and "z" as URLs because a derivation would visibly replace them.
void set_fields(LauncherFixture& fixture, const std::string& server, const std::string& auth,
                const std::string& patches, const std::string& health) {
  auto& form = fixture.app->form();
  form.set_text("server_address", server);
  form.set_text("auth_url", auth);
  form.set_text("patches_url", patches);
  form.set_text("game_health", health);
}

// Reads through the form's own text(), while fixture.entry() gives the widget the player sees; the
// tests use both.
std::string field(const LauncherFixture& fixture, const char* name) { return fixture.app->form().text(name); }

// JSON values compared as their text, which also shows them when they differ.
QString text_of(const Json& value) { return QString::fromStdString(value.dump()); }

// Reads the file anew on each call, so a record fetched before a later save does not follow it.
Json saved_record(const LauncherFixture& fixture) { return qv::decode_json_body(read_file(fixture.config_path())); }

// Clicks "Save settings" and lets the posted status arrive.
void save(LauncherFixture& fixture) {
  // One pass over the event queue follows the click, with no waiting, so callers can compare the
  // file and the status line directly afterwards.
  fixture.button("Save settings")->click();
  QCoreApplication::processEvents();
}

}  // namespace

class SettingsFormTest : public QObject {
  Q_OBJECT

 private slots:
  // In the valid rows the port column is the expected result. In the others it only selects the
  // expected message, with 0 standing for text that is not a whole number at all.
  void the_game_port_is_a_whole_number_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qlonglong>("port");
    QTest::newRow("blank is the default") << "  " << true << 8788LL;
    QTest::newRow("blanks around") << " 9000 " << true << 9000LL;
    QTest::newRow("plus sign") << "+7" << true << 7LL;
    QTest::newRow("highest port") << "65535" << true << 65535LL;
    QTest::newRow("letters") << "abc" << false << 0LL;
    QTest::newRow("trailing letters") << "80a" << false << 0LL;
    QTest::newRow("two signs") << "+-1" << false << 0LL;
    QTest::newRow("a fraction") << "1.5" << false << 0LL;
    QTest::newRow("a lone sign") << "-" << false << 0LL;
    // Twenty digits exceed the largest 64-bit integer, 9223372036854775807, so this text is
    // reported as no number rather than as a port out of range.
    QTest::newRow("too large for a number") << "99999999999999999999" << false << 0LL;
    QTest::newRow("negative") << "-3" << false << -1LL;
    // 0 and 65536 lie directly outside the accepted range of 1 to 65535, so together with the
    // 65535 row they would catch a bound that is off by one.
    QTest::newRow("zero") << "0" << false << -1LL;
    QTest::newRow("beyond the ports") << "65536" << false << -1LL;
  }
  void the_game_port_is_a_whole_number() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qlonglong, port);
    if (valid) {
      QCOMPARE(qv::parse_game_port(text.toStdString()), port);
    } else {
      try {
        qv::parse_game_port(text.toStdString());
        // QFAIL records the failure and leaves the function, so a text that is wrongly accepted
        // cannot pass by throwing nothing.
        QFAIL("accepted");
      } catch (const qv::Failure& failure) {
        // A port of -1 marks the rows that are numbers, but no ports.
        QCOMPARE(std::string(failure.what()), port == -1
                                                  ? std::string("Game port must be a whole number from 1 to 65535.")
                                                  : std::string("Game port must be a whole number."));
      }
    }
  }

  // A bare host gets http and a fixed port for each service: 8787 for auth, 8790 for patches and
  // 8789 with /health for the game. The typed game port 9999 is kept and does not shift the health
  // URL's port.
  void leaving_the_server_field_derives_the_urls() {
    LauncherFixture fixture;
    set_fields(fixture, "127.0.0.1", "x", "y", "z");
    fixture.app->form().set_text("game_port", "9999");
    leave_server_field(fixture);
    QCOMPARE(fixture.entry("auth_url")->text(), QString("http://127.0.0.1:8787"));
    QCOMPARE(fixture.entry("patches_url")->text(), QString("http://127.0.0.1:8790"));
    QCOMPARE(fixture.entry("game_port")->text(), QString("9999"));
    QCOMPARE(fixture.entry("game_health")->text(), QString("http://127.0.0.1:8789/health"));
  }

  // Blanks are accepted around a port but not inside it, so "80 80" stops the derivation and all
  // fields stay as typed. Merely leaving a field must not interrupt the player, hence the check
  // that no dialog was opened.
  void leaving_the_server_field_with_a_bad_port_tells_the_status_line_only() {
    LauncherFixture fixture;
    set_fields(fixture, "example.org", "x", "y", "z");
    fixture.app->form().set_text("game_port", "80 80");
    leave_server_field(fixture);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.status_line(), QString("Game port must be a whole number."),
                              qv::testing_support::STATE_WAIT_MS);
    QCOMPARE(field(fixture, "auth_url"), std::string("x"));
    QCOMPARE(field(fixture, "server_address"), std::string("example.org"));
    QVERIFY(fixture.dialogs.empty());
  }

  // The address has a blank in its host and a port above 65535. The text stays in the field so
  // that the player can correct it.
  void leaving_the_server_field_with_an_unusable_address_keeps_the_urls() {
    LauncherFixture fixture;
    set_fields(fixture, "http://game box:70000", "x", "y", "z");
    leave_server_field(fixture);
    QTRY_COMPARE_WITH_TIMEOUT(
        fixture.status_line(),
        QString("The Server address must be a host name or IP address, with an optional port from 1 to 65535."),
        qv::testing_support::STATE_WAIT_MS);
    QCOMPARE(field(fixture, "auth_url"), std::string("x"));
    QCOMPARE(field(fixture, "patches_url"), std::string("y"));
    QCOMPARE(field(fixture, "server_address"), std::string("http://game box:70000"));
  }

  void an_https_address_keeps_its_scheme_and_port_through_every_save_data() {
    QTest::addColumn<bool>("leave_field_first");
    QTest::addColumn<bool>("remember_server");
    QTest::addColumn<QString>("saved_auth");
    // The field holds the bare host once left; deriving again from it keeps an https URL on that
    // host, so the password never falls back to plain http, saved or not.
    QTest::newRow("remembered") << true << true << "https://play.example.org:9443";
    QTest::newRow("not remembered, saved at once: the typed scheme and port")
        << false << false << "https://play.example.org:9443";
    QTest::newRow("not remembered, field left first") << true << false << "https://play.example.org:9443";
  }
  void an_https_address_keeps_its_scheme_and_port_through_every_save() {
    QFETCH(bool, leave_field_first);
    QFETCH(bool, remember_server);
    QFETCH(QString, saved_auth);
    LauncherFixture fixture;
    fixture.app->form().set_text("server_address", "https://play.example.org:9443/");
    fixture.app->form().set_flag("remember_server", remember_server);
    if (leave_field_first) {
      leave_server_field(fixture);
      QCOMPARE(fixture.entry("server_address")->text(), QString("play.example.org"));
      QCOMPARE(field(fixture, "auth_url"), std::string("https://play.example.org:9443"));
    }

    save(fixture);
    QCOMPARE(fixture.status_line(), QString("Settings saved."));
    const Json record = saved_record(fixture);
    QCOMPARE(QString::fromStdString(record["auth_url"].get<std::string>()), saved_auth);
    QCOMPARE(QString::fromStdString(field(fixture, "auth_url")), saved_auth);
    QCOMPARE(field(fixture, "server_address"), std::string("play.example.org"));
    QCOMPARE(text_of(record["game_host"]), text_of(Json("play.example.org")));
    QCOMPARE(text_of(record), text_of(fixture.app->state().config_snapshot()));
  }

  // With no server address there is nothing to derive from, so the typed URLs are what gets saved.
  // The auth and patches URLs lose their closing slashes, one or two alike, while the health URL
  // loses only the blanks around it and keeps its last slash.
  void an_empty_address_saves_the_urls_typed_by_hand() {
    LauncherFixture fixture;
    set_fields(fixture, "", "http://a.example:1/", "http://p.example:2//", "  http://h.example/health/ ");
    leave_server_field(fixture);
    QCOMPARE(field(fixture, "auth_url"), std::string("http://a.example:1/"));
    QCOMPARE(field(fixture, "server_address"), std::string(""));

    save(fixture);
    const Json record = saved_record(fixture);
    QCOMPARE(text_of(record["auth_url"]), text_of(Json("http://a.example:1")));
    QCOMPARE(text_of(record["patches_url"]), text_of(Json("http://p.example:2")));
    QCOMPARE(text_of(record["game_health_url"]), text_of(Json("http://h.example/health/")));
    QCOMPARE(text_of(record["game_host"]), text_of(Json("")));
    // With "Remember server" ticked the shortened URLs go back into the fields.
    QCOMPARE(field(fixture, "auth_url"), std::string("http://a.example:1"));
    QCOMPARE(field(fixture, "patches_url"), std::string("http://p.example:2"));
    QCOMPARE(field(fixture, "game_health"), std::string("http://h.example/health/"));
  }

  void the_game_port_field_as_saved_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qlonglong>("saved");
    QTest::newRow("empty") << "" << 8788LL;
    QTest::newRow("blanks around") << " 9000 " << 9000LL;
  }
  // The record receives the parsed number, yet the field keeps the player's own text: an empty
  // field saves 8788 and stays empty.
  void the_game_port_field_as_saved() {
    QFETCH(QString, typed);
    QFETCH(qlonglong, saved);
    LauncherFixture fixture;
    fixture.app->form().set_text("game_port", typed.toStdString());
    save(fixture);
    // Comparing dumped JSON also tells a number from a string, since 9000 and "9000" differ as
    // text.
    QCOMPARE(text_of(saved_record(fixture)["game_port"]), text_of(Json(saved)));
    QCOMPARE(fixture.entry("game_port")->text(), typed);
  }

  // A refused port must leave the file, the fields and the settings in memory as they were. The
  // host shows this best: example.org is typed, but the configuration still holds 127.0.0.1.
  void a_port_of_letters_changes_nothing() {
    LauncherFixture fixture;
    const std::string before = read_file(fixture.config_path());
    set_fields(fixture, "example.org", "x", "y", "z");
    fixture.app->form().set_text("game_port", "abc");
    save(fixture);
    QCOMPARE(read_file(fixture.config_path()), before);
    QCOMPARE(field(fixture, "server_address"), std::string("example.org"));
    QCOMPARE(field(fixture, "auth_url"), std::string("x"));
    QCOMPARE(text_of(fixture.app->state().config_value("game_host")), text_of(Json("127.0.0.1")));
    // Only the success message is ruled out, which holds whether or not the refusal has reached
    // the status line yet.
    QVERIFY(fixture.status_line() != QString("Settings saved."));
  }

  void remember_username_decides_the_saved_name_data() {
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("saved");
    QTest::newRow("ticked: trimmed name") << true << "ann";
    QTest::newRow("cleared: empty") << false << "";
  }
  // Clearing the flag empties the saved name but not the field, which keeps even its blanks in
  // both rows.
  void remember_username_decides_the_saved_name() {
    QFETCH(bool, remember);
    QFETCH(QString, saved);
    LauncherFixture fixture;
    fixture.app->form().set_text("user_var", "  ann ");
    fixture.app->form().set_flag("remember_user", remember);
    save(fixture);
    const Json record = saved_record(fixture);
    QCOMPARE(text_of(record["last_username"]), text_of(Json(saved.toStdString())));
    QCOMPARE(text_of(record["remember_username"]), text_of(Json(remember)));
    QCOMPARE(fixture.entry("user_var")->text(), QString("  ann "));
  }

  // The starting record mixes a product name that the save replaces, values that it must carry
  // over, and a key, "favourite", that no field edits.
  void a_save_keeps_the_rest_of_the_record_and_never_the_password() {
    LauncherFixture fixture(R"({"product": "Other", "client_args_extra": ["-windowed"], "installed_version": "1.2.3",
                               "favourite": {"colour": "teal"}})");
    const Json before = fixture.app->state().config_snapshot();
    fixture.app->form().set_text("pass_var", "hunter22");
    fixture.app->form().set_text("client_exe", " C:/Games/q.exe ");
    save(fixture);

    const std::string text = read_file(fixture.config_path());
    // Searching the raw text finds the password under whatever key it might have been written.
    QVERIFY(text.find("hunter22") == std::string::npos);
    const Json record = qv::decode_json_body(text);
    QCOMPARE(text_of(record["product"]), text_of(Json("Quarnvale")));
    QCOMPARE(text_of(record["client_args_extra"]), text_of(before["client_args_extra"]));
    QCOMPARE(text_of(record["installed_version"]), text_of(Json("1.2.3")));
    QCOMPARE(text_of(record["favourite"]), text_of(before["favourite"]));
    QCOMPARE(text_of(record["client_exe"]), text_of(Json("C:/Games/q.exe")));
    // Comparing the key lists shows that the save neither adds, drops nor reorders a top-level
    // key.
    std::vector<std::string> keys_before, keys_after;
    for (const auto& item : before.items()) keys_before.push_back(item.key());
    for (const auto& item : record.items()) keys_after.push_back(item.key());
    QVERIFY(keys_before == keys_after);
  }

  // The field counts in MB/s of 1024 * 1024 bytes, so 1.5 becomes 1572864 bytes per second. That
  // limit is in force before any save, and each accepted save replaces it immediately.
  void the_speed_limit_field_shows_saves_and_applies_the_limit() {
    LauncherFixture fixture(R"({"download_speed_limit": 1.5})");
    fixture.advanced_toggle()->click();
    QLineEdit* limit = fixture.entry("download_speed_limit");
    QVERIFY(limit->isVisibleTo(fixture.window()));
    QCOMPARE(limit->accessibleName(), QString("Download speed limit"));
    QCOMPARE(limit->text(), QString("1.5"));
    QCOMPARE(qv::download_speed_limit(), std::int64_t{1572864});

    // Typed as a player types.
    limit->selectAll();
    // The selected text is replaced by the first key, so the field holds "3" and not a mix with
    // the old "1.5".
    QTest::keyClicks(limit, QStringLiteral("3"));
    save(fixture);
    QCOMPARE(fixture.status_line(), QString("Settings saved."));
    // Json(3) is dumped as 3, so a whole number saved as 3.0 would fail here.
    QCOMPARE(text_of(saved_record(fixture)["download_speed_limit"]), text_of(Json(3)));
    QCOMPARE(qv::download_speed_limit(), std::int64_t{3 * 1024 * 1024});

    // Emptied: no limit, at once.
    limit->selectAll();
    QTest::keyClick(limit, Qt::Key_Backspace);
    save(fixture);
    QCOMPARE(text_of(saved_record(fixture)["download_speed_limit"]), text_of(Json(0)));
    QCOMPARE(qv::download_speed_limit(), std::int64_t{0});

    // The field is empty after the previous step, so "fast" is its whole content. The refused save
    // leaves the file with the limit of 0.
    QTest::keyClicks(limit, QStringLiteral("fast"));
    const std::string before = read_file(fixture.config_path());
    save(fixture);
    QCOMPARE(read_file(fixture.config_path()), before);
    QCOMPARE(fixture.status_line(), QString("Download speed limit must be a number of MB/s, or empty for none."));
  }

  // What is saved is what the fields show, whichever way their text got there.
  void saving_takes_what_the_fields_show_data() { qv::testing_support::add_text_route_rows(); }
  void saving_takes_what_the_fields_show() {
    QFETCH(TextRoute, route);
    LauncherFixture fixture;
    fixture.advanced_toggle()->click();
    QLineEdit* limit = fixture.entry("download_speed_limit");
    QLineEdit* port = fixture.entry("game_port");
    QTest::keyClicks(limit, QStringLiteral("-1"));
    port->selectAll();
    QTest::keyClicks(port, QStringLiteral("70000"));
    put_text(limit, route, QStringLiteral("4"));
    put_text(port, route, QStringLiteral("9000"));
    save(fixture);
    QCOMPARE(fixture.status_line(), QString("Settings saved."));
    QCOMPARE(text_of(saved_record(fixture)["download_speed_limit"]), text_of(Json(4)));
    QCOMPARE(text_of(saved_record(fixture)["game_port"]), text_of(Json(9000)));
  }

  void the_report_button_saves_where_the_player_chose_and_says_where() {
    LauncherFixture fixture;
    // No host answers: the report's connection check is refused at once.
    const qv::testing_support::RefusedPort refused;
    const std::string url = "http://127.0.0.1:" + std::to_string(refused.port());
    set_fields(fixture, "", url, url, url + "/health");
    const std::filesystem::path target = fixture.dir / "for the host.zip";
    QString suggested, asked_filters;
    fixture.answer_save_file = [&](const QString&, const QString& path, const QString& filters) {
      suggested = path;
      asked_filters = filters;
      return qv::path_to_qstring(target);
    };
    fixture.advanced_toggle()->click();
    fixture.button(QStringLiteral("Save a report for the host…"))->click();

    // The window's own connection check may run once the report is written, so the sentence is
    // looked for in the dialog, which stays.
    // The home folder is named as "~" (on Windows the temporary folder lies in it).
    const QString said =
        QStringLiteral("Report saved to ") +
        qv::to_qstring(qv::masked_text(qv::path_to_utf8(target), {.values = {}, .home = qv::home_folder_text()})) +
        QStringLiteral(".");
    const auto told = [&] {
      return std::any_of(fixture.dialogs.begin(), fixture.dialogs.end(), [&](const auto& dialog) {
        return dialog.kind == qv::DialogKind::information && dialog.text == said;
      });
    };
    const auto dialogs_said = [&] {
      QStringList texts;
      for (const auto& dialog : fixture.dialogs) texts << dialog.text;
      return texts.join(QStringLiteral(" | "));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(told(), qPrintable(dialogs_said()), qv::testing_support::STATE_WAIT_MS);
    QVERIFY(suggested.endsWith(QStringLiteral(".zip")));
    QVERIFY(asked_filters.contains(QStringLiteral("*.zip")));
    QVERIFY(std::filesystem::file_size(target) > 0);
  }

  void a_cancelled_report_dialog_writes_nothing() {
    LauncherFixture fixture;
    fixture.advanced_toggle()->click();
    const QString before = fixture.status_line();
    fixture.button(QStringLiteral("Save a report for the host…"))->click();
    QCoreApplication::processEvents();
    QVERIFY(!fixture.app->busy());
    QCOMPARE(fixture.status_line(), before);
  }
  // The launch options and the proxy are checked at "Save settings" with the command line's
  // sentences; a refused one leaves the file as it was. The saved proxy's password never shows.
  void the_launch_options_and_the_proxy_save_what_can_be_used_and_refuse_the_rest() {
    // Not a raw string: moc reads the "//" in one as a comment.
    LauncherFixture fixture(
        "{\"launch_wrapper\": \"gamemoderun %command%\", \"proxy\": \"http://ana:pw4711@proxy.example:3128\"}");
    fixture.advanced_toggle()->click();
    QLineEdit* options = fixture.entry("launch_wrapper");
    QLineEdit* proxy = fixture.entry("proxy");
    QCOMPARE(options->accessibleName(), QString("Launch options"));
    QCOMPARE(proxy->accessibleName(), QString("Proxy"));
    QCOMPARE(options->text(), QString("gamemoderun %command%"));
    QCOMPARE(proxy->text(), QString("http://ana:***@proxy.example:3128"));

    const std::pair<QLineEdit*, const char*> refused[] = {
        {options, "gamemoderun"}, {options, "%command% -extra"}, {proxy, "proxy.example:3128"}, {proxy, "ftp://x"}};
    for (const auto& [entry, typed] : refused) {
      const QString before_text = entry->text();
      entry->selectAll();
      QTest::keyClicks(entry, QString::fromUtf8(typed));
      const std::string before = read_file(fixture.config_path());
      save(fixture);
      const auto sentence = entry == options ? qv::launch_wrapper_problem(typed) : qv::proxy_problem(typed);
      QVERIFY(sentence.has_value());
      QCOMPARE(fixture.status_line(), QString::fromStdString(*sentence));
      QCOMPARE(read_file(fixture.config_path()), before);
      entry->setText(before_text);
    }
    save(fixture);
    QCOMPARE(fixture.status_line(), QString("Settings saved."));
    QCOMPARE(text_of(saved_record(fixture)["proxy"]), text_of(Json("http://ana:pw4711@proxy.example:3128")));
    QVERIFY(read_file(fixture.config_path()).find("***") == std::string::npos);

    options->setText("env QV=1 %command% -extra");
    proxy->setText("none");
    save(fixture);
    QCOMPARE(text_of(saved_record(fixture)["launch_wrapper"]), text_of(Json("env QV=1 %command% -extra")));
    QCOMPARE(text_of(saved_record(fixture)["proxy"]), text_of(Json("")));
    QVERIFY(qv::configured_proxy() == std::optional<std::string>(""));
    proxy->clear();
    save(fixture);
    QVERIFY(!saved_record(fixture).contains("proxy"));
    QVERIFY(!qv::configured_proxy().has_value());
  }

  // "Move game files…" asks for a folder and moves the game there in a task; a refusal is a
  // sentence; choosing Game itself moves it back.
  void move_game_files_moves_the_game_where_the_player_chose_and_back() {
    LauncherFixture fixture;
    auto& app = *fixture.app;
    try {
      qv::make_folder_link(fixture.dir.path() / "probe", fixture.dir.path());
      qv::remove_folder_link(fixture.dir.path() / "probe");
    } catch (const qv::Failure& failure) {
      QSKIP(qPrintable(QStringLiteral("no folder links here: ") + QString::fromUtf8(failure.what())));
    }
    const std::filesystem::path game = fixture.dir.path() / "Game";
    qv::testing_support::write_file(game / "Quarnvale.exe", "client");
    qv::testing_support::write_file(game / "data" / "a.txt", "a");
    qv::write_install_record(game, qv::record_tree(game, {}));
    QTRY_VERIFY_WITH_TIMEOUT(fixture.status_line() == "Connection check finished." && !app.busy(),
                             qv::testing_support::STATE_WAIT_MS);
    fixture.advanced_toggle()->click();
    const std::filesystem::path busy = fixture.dir.path() / "busy";
    qv::testing_support::write_file(busy / "letter.txt", "mine");
    const std::filesystem::path target = fixture.dir.path() / "other disk" / "Quarnvale";
    QString chosen;
    QString started_in;
    fixture.answer_folder = [&](const QString&, const QString& folder) {
      started_in = folder;
      return chosen;
    };
    const auto move_to = [&](const std::filesystem::path& folder, const QString& said) {
      chosen = qv::path_to_qstring(folder);
      fixture.button(QStringLiteral("Move game files…"))->click();
      QTRY_VERIFY_WITH_TIMEOUT(fixture.status_line() == said && !app.busy(), qv::testing_support::STATE_WAIT_MS);
    };

    move_to(busy, "The folder " + qv::path_to_qstring(busy) +
                      " holds other files: choose an empty folder, or a new one, for the game.");
    QVERIFY(!qv::is_folder_link(game));
    QCOMPARE(fixture.dialogs.back().kind, qv::DialogKind::error);
    QCOMPARE(started_in, qv::path_to_qstring(fixture.dir.path()));

    move_to(target, "The game is now in " + qv::path_to_qstring(target) + ".");
    QVERIFY(qv::is_folder_link(game));
    QCOMPARE(read_file(game / "data" / "a.txt"), std::string("a"));
    move_to(game, "The game is back in " + qv::path_to_qstring(game) + ".");
    QVERIFY(!qv::is_folder_link(game));
    QVERIFY(!std::filesystem::exists(target));

    // Cancelled: nothing runs.
    chosen.clear();
    fixture.button(QStringLiteral("Move game files…"))->click();
    QVERIFY(!app.busy());
  }
};

QTEST_MAIN(SettingsFormTest)
#include "settings_form_test.moc"
