#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/refused_port.h"
#include "support/test_server.h"

namespace qv::testing_support {

// The host's services as a player reaches them: one loopback address other than 127.0.0.1, with
// the auth service, the game health endpoint and the patch service on their default ports 8787,
// 8789 and 8790. The launcher derives every endpoint from an address alone, so a test types that
// address into the server field. On Linux every 127.x.y.z reaches the loopback interface, which
// lets each test have its own address even while another program holds the ports on 127.0.0.1.
//
// Every answer comes from a table the test fills (service and path to answer); a path without an
// answer gets 404. Every request is recorded. A service left out is not served: its port is held
// without listening for as long as the host lives, so connections to it are refused.
class FakeHost {
 public:
  enum class Service { auth, health, patches };

  struct Answer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    // Held back this long before answering: a service that stalls.
    std::chrono::milliseconds delay{0};
    // Held back until release_held() or the end of the host: a service that never answers.
    bool held = false;
    // Sent in chunks, with no Content-Length: a body whose size only the end tells.
    bool chunked = false;
  };

  struct Request {
    Service service;
    std::string method;
    std::string path;
    std::string body;
  };

  explicit FakeHost(std::set<Service> served = {Service::auth, Service::health, Service::patches}) {
    std::random_device random;
    const int first = 2 + static_cast<int>(random() % 250);
    for (int step = 0; step < 250; ++step) {
      const std::string candidate = "127.0.0." + std::to_string(2 + (first - 2 + step) % 252);
      if (try_serve(candidate, served)) {
        address = candidate;
        return;
      }
    }
    throw std::runtime_error("no loopback address has the ports 8787, 8789 and 8790 free");
  }
  ~FakeHost() { release_held(); }
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // Lets every held answer go.
  void release_held() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    release_.notify_all();
  }

  static int port_of(Service service) {
    return service == Service::auth ? 8787 : service == Service::health ? 8789 : 8790;
  }

  std::string url(Service service, const std::string& path = "") const {
    return "http://" + address + ":" + std::to_string(port_of(service)) + path;
  }

  void answer(Service service, const std::string& path, Answer reply) {
    std::lock_guard lock(mutex_);
    answers_[{service, path}] = std::move(reply);
  }
  // Every answer to a Range request is the whole body, in chunks without a Content-Range, as from a
  // server that does not serve parts.
  void ignore_ranges() { ignores_ranges_ = true; }

  // Holds back the answer to `path` (a 404 when it has none) until release_held().
  void hold(Service service, const std::string& path) {
    std::lock_guard lock(mutex_);
    answers_.try_emplace({service, path}, Answer{.status = 404, .body = R"({"detail":"Not Found"})"});
    answers_[{service, path}].held = true;
  }

  void answer_json(Service service, const std::string& path, const std::string& json) {
    answer(service, path, Answer{.body = json});
  }

  // A host whose auth service advertises its builds under /cdn/ of the patch service, where build
  // 1.2.0 is published, while the patch service's own top names 1.3.0: a check that reads the
  // advertised address and one that does not see different builds.
  void advertise_builds_elsewhere() {
    answer_json(Service::auth, "/health",
                R"({"product":"Quarnvale Auth","registration_enabled":true,"patches":{"base_url":")" +
                    url(Service::patches, "/cdn/") + R"("}})");
    answer_json(Service::health, "/health", R"({"status":"stub"})");
    answer_json(Service::patches, "/cdn/manifest.json", R"({"version":"1.2.0","filename":"q.zip"})");
    answer_json(Service::patches, "/manifest.json", R"({"version":"1.3.0","filename":"q.zip"})");
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  int count(Service service, const std::string& path) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& request : log_) n += request.service == service && request.path == path ? 1 : 0;
    return n;
  }
  // How many answers to `path` have been written to their connections whole.
  int answered(Service service, const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto found = answered_.find({service, path});
    return found == answered_.end() ? 0 : found->second;
  }
  void forget_requests() {
    std::lock_guard lock(mutex_);
    log_.clear();
  }

  std::string address;

 private:
  bool try_serve(const std::string& candidate, const std::set<Service>& served) {
    std::vector<std::unique_ptr<TestServer>> started;
    std::vector<std::unique_ptr<RefusedPort>> held;
    try {
      for (const auto service : {Service::auth, Service::health, Service::patches}) {
        if (served.contains(service)) {
          started.push_back(std::make_unique<TestServer>(
              [this, service](httplib::Server& http) { route(http, service); }, candidate, port_of(service)));
        } else {
          held.push_back(std::make_unique<RefusedPort>(candidate, port_of(service)));
        }
      }
    } catch (const std::runtime_error&) {
      return false;
    }
    servers_ = std::move(started);
    refused_ = std::move(held);
    return true;
  }

  void route(httplib::Server& http, Service service) {
    const auto handle = [this, service](const httplib::Request& request, httplib::Response& response) {
      Answer reply{.status = 404, .body = R"({"detail":"Not Found"})"};
      {
        std::lock_guard lock(mutex_);
        log_.push_back({service, request.method, request.path, request.body});
        const auto found = answers_.find({service, request.path});
        if (found != answers_.end()) reply = found->second;
      }
      if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
      if (reply.held) {
        std::unique_lock lock(mutex_);
        release_.wait(lock, [this] { return released_; });
      }
      // A 200 is left to the server, which answers a Range request with 206 and the part asked for.
      if (reply.status != 200) response.status = reply.status;
      if (reply.chunked || (ignores_ranges_ && request.has_header("Range"))) {
        response.set_chunked_content_provider(reply.content_type,
                                              [body = reply.body](std::size_t offset, httplib::DataSink& sink) {
                                                if (offset < body.size())
                                                  sink.write(body.data() + offset, body.size() - offset);
                                                if (offset >= body.size()) sink.done();
                                                return true;
                                              });
        return;
      }
      response.set_content(reply.body, reply.content_type.c_str());
    };
    http.Get(".*", handle);
    http.Post(".*", handle);
    // httplib logs an exchange once its answer is written.
    http.set_logger([this, service](const httplib::Request& request, const httplib::Response&) {
      std::lock_guard lock(mutex_);
      ++answered_[{service, request.path}];
    });
  }

  std::atomic<bool> ignores_ranges_{false};
  mutable std::mutex mutex_;
  std::condition_variable release_;
  bool released_ = false;
  std::map<std::pair<Service, std::string>, Answer> answers_;
  std::map<std::pair<Service, std::string>, int> answered_;
  std::vector<Request> log_;
  // Last: the servers stop before the tables their handlers read go away.
  std::vector<std::unique_ptr<TestServer>> servers_;
  std::vector<std::unique_ptr<RefusedPort>> refused_;
};

}  // namespace qv::testing_support
