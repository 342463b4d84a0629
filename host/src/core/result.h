#pragma once
// A value or the exact error text the page will show.
#include <string>
#include <utility>
#include <variant>

namespace plumo {

struct Error {
  std::string text;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_v(std::move(value)) {}
  Result(Error e) : m_v(std::move(e)) {}

  bool ok() const { return m_v.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<0>(m_v); }
  T& value() & { return std::get<0>(m_v); }
  T&& value() && { return std::get<0>(std::move(m_v)); }
  const std::string& error() const { return std::get<1>(m_v).text; }

 private:
  std::variant<T, Error> m_v;
};

// For operations whose success carries nothing.
struct Unit {};

inline Error fail(std::string text) { return Error{std::move(text)}; }

}  // namespace plumo
