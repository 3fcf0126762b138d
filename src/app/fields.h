#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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
  // Sets the text only while it still reads `expected`, and says whether it did: a value worked out
  // from an earlier reading (on a task thread, say) never overwrites what the player typed since.
  virtual bool replace_text(std::string_view name, std::string_view expected, std::string value) = 0;
};

// One field value as the form starts with it: a text or a flag.
struct InitialFieldValue {
  std::string_view name;
  std::variant<std::string, bool> value;
};

// The twelve field values made from the configuration record: a text takes the record's value as
// text (a number in its decimal form), a flag its truth value; the password is empty.
std::vector<InitialFieldValue> initial_field_values(const Json& config);

// The twelve field values held in memory, for a front end without a window.
class PlainFields : public Fields {
 public:
  // Sets the twelve values from the configuration record (initial_field_values).
  void take_from_config(const Json& config);

  std::string text(std::string_view name) const override;
  bool flag(std::string_view name) const override;
  void set_text(std::string_view name, std::string value) override;
  bool replace_text(std::string_view name, std::string_view expected, std::string value) override;
  bool has(std::string_view name) const;

 private:
  using Value = std::variant<std::string, bool>;
  const Value& find(std::string_view name) const;

  mutable std::mutex mutex_;
  std::map<std::string, Value, std::less<>> values_;
};

}  // namespace qv
