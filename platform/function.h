// A callable holder for signatures whose result is Result<std::any>.
//
// std::function<R(...)> asks whether R can be moved without throwing; for
// R = std::expected<std::any, Error> that question has no answer under clang
// with libstdc++ 12 (std::expected's converting constructors ask whether a
// std::any can be made from an expected, and std::any's constructor asks in
// turn whether that expected can be moved), so such a std::function does not
// compile there. Function returns the callable's result as it is, asking
// nothing about R. Copies share the callable.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

template <class Signature>
class Function;

template <class R, class... Args>
class Function<R(Args...)> {
 public:
  Function() = default;
  Function(std::nullptr_t) {}
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Function> && std::is_invocable_v<std::decay_t<F>&, Args...>)
  Function(F&& f) : impl_(std::make_shared<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}

  R operator()(Args... args) const { return impl_->Call(std::forward<Args>(args)...); }
  explicit operator bool() const { return impl_ != nullptr; }
  friend bool operator==(const Function& f, std::nullptr_t) { return !f.impl_; }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual R Call(Args... args) = 0;
  };
  template <class F>
  struct Impl final : Base {
    template <class G>
    explicit Impl(G&& g) : f(std::forward<G>(g)) {}
    R Call(Args... args) override { return f(std::forward<Args>(args)...); }
    F f;
  };
  std::shared_ptr<Base> impl_;
};

}  // namespace platform
