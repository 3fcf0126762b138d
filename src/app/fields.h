#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "core/json_text.h"

namespace qv {

// The field values of the form (server address, user name, password, the advanced settings, ...)
// as the flows see them: texts and flags by name (form_values.h), readable and writable from any
// thread. The window's form model is one; PlainFields is the other, for a front end without a window.
class Fields {
 public:
  virtual ~Fields() = default;

  // Reading a value that does not exist, or as the wrong kind, throws std::logic_error.
  virtual std::string text(std::string_view name) const = 0;
  virtual bool flag(std::string_view name) const = 0;
  virtual void set_text(std::string_view name, std::string value) = 0;
};

// The ten field values held in memory, for a front end without a window.
class PlainFields : public Fields {
 public:
  // Sets the ten values from the configuration record as the window makes them: a text takes the
  // record's value as text, a flag its truth value; the password is empty.
  void take_from_config(const Json& config);

  std::string text(std::string_view name) const override;
  bool flag(std::string_view name) const override;
  void set_text(std::string_view name, std::string value) override;
  bool has(std::string_view name) const;

 private:
  using Value = std::variant<std::string, bool>;
  const Value& find(std::string_view name) const;

  mutable std::mutex _mutex;
  std::map<std::string, Value, std::less<>> _values;
};

}  // namespace qv
