// The install flow against a patch service that is nothing but a plain web server: nginx serving
// the folder that the dev host's publish command filled, on the launcher's usual patch port.

#include <httplib.h>

#include <QTest>
#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

#include "core/json_text.h"
#include "e2e_support.h"
#include "support/loopback_address.h"

using namespace qv::testing_support;

namespace {

constexpr int PATCH_PORT = 8790;

void replace_all(std::string& text, const std::string& placeholder, const std::string& value) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

// nginx serving `root` on `address`:8790, with everything it writes (pid, logs, temporary files)
// under `state_dir`. Killed when the object goes away.
class NginxProcess {
 public:
  NginxProcess(const std::filesystem::path& state_dir, const std::filesystem::path& root, const std::string& address)
      : process_("/usr/sbin/nginx", arguments(state_dir, root, address), state_dir / "stderr.log"),
        state_dir_(state_dir) {}

  // What nginx sent for each request so far: "{status} {bytes sent} {path}" lines.
  std::vector<std::string> served() const {
    std::vector<std::string> lines;
    std::istringstream log(read_file(state_dir_ / "access.log"));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }

  // Waits until nginx answers with `manifest_text` at /manifest.json: a server of somebody else's
  // on the same port would answer something else. Returns what went wrong, empty when it serves.
  std::string wait_until_serving(const std::string& address, const std::string& manifest_text) {
    httplib::Client client(address, PATCH_PORT);
    client.set_connection_timeout(0, 200000);
    client.set_read_timeout(2, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!process_.running()) return "nginx ended: " + read_file(state_dir_ / "error.log");
      const auto answer = client.Get("/manifest.json");
      if (answer && answer->status == 200 && answer->body == manifest_text) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "nginx did not serve the manifest in time: " + read_file(state_dir_ / "error.log");
  }

 private:
  static std::vector<std::string> arguments(const std::filesystem::path& state_dir, const std::filesystem::path& root,
                                            const std::string& address) {
    // One process in the foreground, so that killing it leaves nothing behind. Every path nginx
    // would otherwise take from its build (logs, temporary files under /var) is set here.
    std::string config = R"(daemon off;
master_process off;
pid STATE/nginx.pid;
error_log STATE/error.log;
events { worker_connections 64; }
http {
  log_format sent '$status $bytes_sent $request_uri';
  access_log STATE/access.log sent;
  client_body_temp_path STATE/body;
  proxy_temp_path STATE/proxy;
  fastcgi_temp_path STATE/fastcgi;
  uwsgi_temp_path STATE/uwsgi;
  scgi_temp_path STATE/scgi;
  types { application/json json; application/zip zip; }
  default_type application/octet-stream;
  server { listen LISTEN; root ROOT; }
}
)";
    const std::string state = state_dir.string();
    replace_all(config, "STATE", state);
    replace_all(config, "LISTEN", address + ":" + std::to_string(PATCH_PORT));
    replace_all(config, "ROOT", root.string());
    write_file(state_dir / "nginx.conf", config);
    return {"-p", state, "-c", state + "/nginx.conf", "-e", state + "/error.log"};
  }

  ChildProcess process_;
  std::filesystem::path state_dir_;
};

}  // namespace

class NginxEndToEndTest : public QObject {
  Q_OBJECT

 private slots:
  void the_published_build_installs_from_a_plain_web_server() {
    TempDir host_dir;
    const auto root = host_dir / "www";
    const std::string published = publish_sample_game(host_dir, root, "1.4.0", false);
    QVERIFY2(published.empty(), published.c_str());
    // Only the patch service runs, on the usual port of a loopback address of its own; the launcher
    // derives its URL from the address as for any host. Another program may take the address
    // between the search and the start; then another one is tried.
    std::string address;
    std::unique_ptr<NginxProcess> nginx;
    std::string serving = "not started";
    for (int attempt = 0; attempt < 3 && !serving.empty(); ++attempt) {
      address = loopback_address_with_free_ports({PATCH_PORT});
      const auto state_dir = host_dir / ("nginx-" + std::to_string(attempt));
      std::filesystem::create_directories(state_dir);
      nginx = std::make_unique<NginxProcess>(state_dir, root, address);
      serving = nginx->wait_until_serving(address, read_file(root / "manifest.json"));
    }
    QVERIFY2(serving.empty(), serving.c_str());

    LauncherFixture fixture;
    qv::LauncherApp& app = *fixture.app;
    app.form().set_text("server_address", address);
    // The start-up check finds no auth service and the build on the patch service.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.status_line(), QString("Connection check finished."), FLOW_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!app.busy(), FLOW_TIMEOUT_MS);  // the check's busy flag goes after its status
    QCOMPARE(QString::fromStdString(app.form().text("top_downloads_var")), QString("Downloads · update available"));

    std::filesystem::path client;
    app.tasks().start_task([&] { client = app.actions().ensure_game_installed(qv::Force::yes); });
    QTRY_VERIFY_WITH_TIMEOUT(!app.busy(), FLOW_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.status_line(), QString("Ready to play"), FLOW_TIMEOUT_MS);
    QCOMPARE(app.form().number("progress_var"), 1.0);
    // The one message: the host's key, pinned at this first contact.
    QCOMPARE(fixture.dialogs.size(), std::size_t{1});
    QVERIFY(fixture.dialogs[0].text.startsWith("This host signs its builds; key "));

    const auto game = fixture.dir / "Game";
    QCOMPARE(QString::fromStdString(client.string()), QString::fromStdString((game / "Quarnvale.exe").string()));
    QVERIFY(read_file(client) == read_file(QV_SAMPLE_GAME_EXE));
    const qv::Json record = qv::decode_json_body(read_file(game / "installed_version.json"));
    QCOMPARE(QString::fromStdString(record.value("version", std::string())), QString("1.4.0"));
    const qv::Json settings = qv::decode_json_body(read_file(fixture.config_path()));
    QCOMPARE(QString::fromStdString(settings.value("installed_version", std::string())), QString("1.4.0"));
    QCOMPARE(QString::fromStdString(settings.value("client_exe", std::string())),
             QString::fromStdString(client.string()));

    // A new build adds a file: the update fetches the delta from the index the whole install kept
    // and that entry, not the whole index, nor the client again.
    const std::string notes(100000, 'n');
    const std::string republished = publish_sample_game(host_dir, root, "1.4.1", false, {{"data/notes.txt", notes}});
    QVERIFY2(republished.empty(), republished.c_str());
    const std::size_t before = nginx->served().size();
    app.tasks().start_task([&] { client = app.actions().ensure_game_installed(qv::Force::no); });
    QTRY_VERIFY_WITH_TIMEOUT(!app.busy(), FLOW_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.status_line(), QString("Ready to play"), FLOW_TIMEOUT_MS);
    QVERIFY(read_file(game / "data" / "notes.txt") == notes);
    QVERIFY(read_file(client) == read_file(QV_SAMPLE_GAME_EXE));
    const auto archive_size = std::filesystem::file_size(root / "quarnvale-1.4.1.zip");
    std::vector<std::string> update = nginx->served();
    update.erase(update.begin(), update.begin() + static_cast<std::ptrdiff_t>(before));
    std::uint64_t archive_bytes = 0;
    for (const std::string& line : update) {
      std::istringstream fields(line);
      std::string status;
      std::string path;
      std::uint64_t bytes = 0;
      fields >> status >> bytes >> path;
      if (path.ends_with(".zip")) {
        QCOMPARE(QString::fromStdString(status), QString("206"));
        archive_bytes += bytes;
      }
    }
    QVERIFY2(archive_bytes > 0 && archive_bytes < archive_size / 2, std::to_string(archive_bytes).c_str());
    QVERIFY(std::any_of(update.begin(), update.end(), [](const std::string& line) {
      return line.starts_with("200 ") && line.find(" /quarnvale-1.4.1.index.delta-") != std::string::npos;
    }));
    QVERIFY(std::none_of(update.begin(), update.end(), [](const std::string& line) {
      return line.find(".index.json") != std::string::npos || line.find(".index.parts") != std::string::npos;
    }));
  }
};

QTEST_MAIN(NginxEndToEndTest)
#include "e2e_nginx_test.moc"
