#include "ui/form_model.h"

#include <stdexcept>

namespace qv {

FormModel::FormModel(UiQueue& ui) : ui_(ui) {}

void FormModel::add_text(std::string_view name, std::string initial) { add(name, std::move(initial)); }
void FormModel::add_flag(std::string_view name, bool initial) { add(name, initial); }
void FormModel::add_number(std::string_view name, double initial) { add(name, initial); }

void FormModel::add(std::string_view name, Value initial) {
  auto slot = std::make_shared<Slot>();
  slot->value = std::move(initial);
  std::lock_guard lock(slots_mutex_);
  if (!slots_.emplace(std::string(name), std::move(slot)).second) {
    throw std::logic_error("Form value made twice: " + std::string(name));
  }
}

bool FormModel::has(std::string_view name) const {
  std::lock_guard lock(slots_mutex_);
  return slots_.find(name) != slots_.end();
}

std::shared_ptr<FormModel::Slot> FormModel::slot(std::string_view name) const {
  std::lock_guard lock(slots_mutex_);
  const auto found = slots_.find(name);
  if (found == slots_.end()) throw std::logic_error("No form value named " + std::string(name));
  return found->second;
}

template <typename T>
T FormModel::read(std::string_view name) const {
  const auto target = slot(name);
  std::lock_guard lock(target->mutex);
  if (const T* value = std::get_if<T>(&target->value)) return *value;
  throw std::logic_error("Form value of another kind: " + std::string(name));
}

template <typename T>
void FormModel::write(std::string_view name, T value) {
  const auto target = slot(name);
  {
    std::lock_guard lock(target->mutex);
    if (!std::holds_alternative<T>(target->value)) {
      throw std::logic_error("Form value of another kind: " + std::string(name));
    }
    target->value = std::move(value);
  }
  notify(target);
}

void FormModel::notify(const std::shared_ptr<Slot>& target) {
  auto run_observers = [target] {
    // A copy, so that an observer that adds an observer does not disturb the loop.
    const std::vector<Observer> observers = target->observers;
    for (const auto& observer : observers) observer();
  };
  if (ui_.on_ui_thread()) {
    run_observers();
  } else {
    ui_.post(std::move(run_observers));
  }
}

std::string FormModel::text(std::string_view name) const { return read<std::string>(name); }
bool FormModel::flag(std::string_view name) const { return read<bool>(name); }
double FormModel::number(std::string_view name) const { return read<double>(name); }

void FormModel::set_text(std::string_view name, std::string value) { write(name, std::move(value)); }
bool FormModel::replace_text(std::string_view name, std::string_view expected, std::string value) {
  const auto target = slot(name);
  {
    std::lock_guard lock(target->mutex);
    auto* current = std::get_if<std::string>(&target->value);
    if (current == nullptr) throw std::logic_error("Form value of another kind: " + std::string(name));
    if (*current != expected) return false;
    *current = std::move(value);
  }
  notify(target);
  return true;
}

void FormModel::set_flag(std::string_view name, bool value) { write(name, value); }
void FormModel::set_number(std::string_view name, double value) { write(name, value); }

void FormModel::observe(std::string_view name, Observer observer) {
  slot(name)->observers.push_back(std::move(observer));
}

}  // namespace qv
