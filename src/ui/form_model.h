#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/fields.h"
#include "ui/ui_queue.h"

namespace qv {

// The named values behind the window's fields and labels (form_values.h), shared by the UI thread
// and the task thread. Each value is a text, a flag or a number. The flows see its field values
// through Fields.
//
// Threading: any thread may read or write any value; a write is visible to every later read on any
// thread as soon as the writing call returns. Observers run on the UI thread (the thread of the
// `ui` queue) after every write, also one that repeats the current value: right away when the
// write happens on the UI thread, posted to the queue otherwise. Values and observers are added on
// the UI thread while the window is built, before any task starts.
class FormModel : public Fields {
 public:
  using Observer = std::function<void()>;

  // `ui` outlives the model.
  explicit FormModel(UiQueue& ui);
  FormModel(const FormModel&) = delete;
  FormModel& operator=(const FormModel&) = delete;

  // Creates a value. A name may be used once.
  void add_text(std::string_view name, std::string initial);
  void add_flag(std::string_view name, bool initial);
  void add_number(std::string_view name, double initial);

  bool has(std::string_view name) const;

  // Reading or writing a value that does not exist, or as the wrong kind, throws std::logic_error.
  std::string text(std::string_view name) const override;
  bool flag(std::string_view name) const override;
  double number(std::string_view name) const;

  void set_text(std::string_view name, std::string value) override;
  bool replace_text(std::string_view name, std::string_view expected, std::string value) override;
  void set_flag(std::string_view name, bool value);
  void set_number(std::string_view name, double value);

  // Runs `observer` after every later write of the value, in the order observers were added.
  void observe(std::string_view name, Observer observer);

 private:
  using Value = std::variant<std::string, bool, double>;

  struct Slot {
    mutable std::mutex mutex;
    Value value;
    std::vector<Observer> observers;  // touched on the UI thread only
  };

  void add(std::string_view name, Value initial);
  std::shared_ptr<Slot> slot(std::string_view name) const;
  template <typename T>
  T read(std::string_view name) const;
  template <typename T>
  void write(std::string_view name, T value);
  void notify(const std::shared_ptr<Slot>& slot);

  UiQueue& ui_;
  mutable std::mutex slots_mutex_;
  std::map<std::string, std::shared_ptr<Slot>, std::less<>> slots_;
};

}  // namespace qv
