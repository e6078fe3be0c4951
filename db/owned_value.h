// A Value that owns the memory of its text, so that it outlives the row or
// buffer it was read from. Used for the values of a row being edited.
#ifndef BRIXA_DB_OWNED_VALUE_H_
#define BRIXA_DB_OWNED_VALUE_H_

#include <string>

#include "db/value.h"

namespace brixa {

class OwnedValue {
 public:
  OwnedValue() = default;
  explicit OwnedValue(const Value& value) { Assign(value); }
  OwnedValue(const OwnedValue& other) { Assign(other.value_); }
  OwnedValue& operator=(const OwnedValue& other) {
    if (this != &other) Assign(other.value_);
    return *this;
  }
  // Moving takes the other's memory over instead of copying it (a value
  // may be tens of MB).
  OwnedValue(OwnedValue&& other) noexcept { Take(other); }
  OwnedValue& operator=(OwnedValue&& other) noexcept {
    if (this != &other) Take(other);
    return *this;
  }

  // A view of the value; valid while this object lives unchanged.
  const Value& value() const { return value_; }

 private:
  void Assign(const Value& value) {
    value_ = value;
    if (value.has_text()) {
      storage_.assign(value.text.data(), value.text.size());
      value_.text = storage_;
    }
  }

  void Take(OwnedValue& other) {
    value_ = other.value_;
    storage_ = std::move(other.storage_);
    // A short text lives inside the string object itself: the view must
    // follow the string, not the memory it came from.
    if (value_.has_text()) value_.text = storage_;
    other.value_ = Value::Null();
    other.storage_.clear();
  }

  Value value_;
  std::string storage_;
};

}  // namespace brixa

#endif  // BRIXA_DB_OWNED_VALUE_H_
