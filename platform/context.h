// A run context in the manner of Go's context: cancellation, an optional
// deadline and typed values, passed by value down the call chain. Copies share
// state; a derived context sees its parent's cancellation and values.
//
//   Context ctx = Context::Background();
//   auto [child, cancel] = ctx.WithCancel();
//   Context c2 = ctx.WithValue<Streams>(streams);   // c2.Value<Streams>()
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace platform {

class Context {
 public:
  static Context Background() { return Context(std::make_shared<Node>()); }

  // A child that is cancelled when `cancel` is called or the parent ends.
  std::pair<Context, std::function<void()>> WithCancel() const {
    auto n = std::make_shared<Node>();
    n->parent = node_;
    Context c(n);
    std::weak_ptr<Node> w = n;
    node_->AddChild(n);
    return {c, [w] {
              if (auto p = w.lock()) p->Cancel();
            }};
  }
  // A child whose Deadline is `at` (the earlier of its parent's and `at`).
  Context WithDeadline(TimePoint at) const {
    auto n = std::make_shared<Node>();
    n->parent = node_;
    n->deadline = at;
    node_->AddChild(n);
    return Context(n);
  }
  template <class T>
  Context WithValue(T value) const {
    auto n = std::make_shared<Node>();
    n->parent = node_;
    n->value_type = std::type_index(typeid(T));
    n->value = std::make_shared<T>(std::move(value));
    node_->AddChild(n);
    return Context(n);
  }
  // The nearest value of type T, or null.
  template <class T>
  const T* Value() const {
    for (const Node* n = node_.get(); n; n = n->parent.get())
      if (n->value && n->value_type == std::type_index(typeid(T))) return static_cast<const T*>(n->value.get());
    return nullptr;
  }
  bool Cancelled() const {
    for (const Node* n = node_.get(); n; n = n->parent.get())
      if (n->cancelled.load()) return true;
    return false;
  }
  std::optional<TimePoint> Deadline() const {
    std::optional<TimePoint> d;
    for (const Node* n = node_.get(); n; n = n->parent.get())
      if (n->deadline && (!d || *n->deadline < *d)) d = n->deadline;
    return d;
  }
  // Runs f when the context is cancelled (at once if it already is). The
  // callback runs on the cancelling thread.
  void OnCancel(std::function<void()> f) const {
    if (Cancelled()) {
      f();
      return;
    }
    // A cancel of an ancestor reaches this node under its lock, so f is
    // either kept before it (and run by it) or sees the node cancelled.
    node_->OnCancel(std::move(f));
  }

 private:
  struct Node {
    std::shared_ptr<Node> parent;
    std::optional<TimePoint> deadline;
    std::type_index value_type = std::type_index(typeid(void));
    std::shared_ptr<const void> value;
    std::atomic<bool> cancelled{false};
    std::mutex mu;
    std::vector<std::weak_ptr<Node>> children;
    std::vector<std::function<void()>> on_cancel;

    void AddChild(const std::shared_ptr<Node>& c) {
      std::lock_guard l(mu);
      children.push_back(c);
    }
    void OnCancel(std::function<void()> f) {
      {
        std::lock_guard l(mu);
        if (!cancelled.load()) {
          on_cancel.push_back(std::move(f));
          return;
        }
      }
      f();
    }
    void Cancel() {
      std::vector<std::function<void()>> fs;
      std::vector<std::weak_ptr<Node>> kids;
      {
        std::lock_guard l(mu);
        if (cancelled.exchange(true)) return;
        fs.swap(on_cancel);
        kids = children;
      }
      for (auto& f : fs) f();
      for (auto& k : kids)
        if (auto c = k.lock()) c->Cancel();
    }
  };
  explicit Context(std::shared_ptr<Node> n) : node_(std::move(n)) {}
  std::shared_ptr<Node> node_;
};

}  // namespace platform
