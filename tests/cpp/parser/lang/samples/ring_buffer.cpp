// A fixed-capacity ring buffer and a small event bus built on it.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "events/bus.hpp"

namespace events {

// Queues events in a fixed-size ring and hands them to listeners when the queue is drained. Bus
// publishes into the ring, and drain pops in arrival order, calling every listener for each event.
// Listeners are shared, so the bus keeps them alive.
template <typename T, std::size_t N>
class RingBuffer {
 public:
  bool push(const T& value) {
    if (full()) return false;
    // The write slot follows from head and size: with N = 64, head_ = 62 and size_ = 3 the item
    // goes into slot 1.
    items_[(head_ + size_) % N] = value;
    ++size_;
    return true;
  }

  bool pop(T& out) {
    if (size_ == 0) return false;
    out = items_[head_];
    head_ = (head_ + 1) % N;
    --size_;
    return true;
  }

  bool full() const { return size_ == N; }

 private:
  T items_[N];
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

struct Event {
  std::string topic;
  std::string payload;
};

class Listener {
 public:
  virtual ~Listener() = default;
  virtual void on_event(const Event& event) = 0;
};

class Bus : public Publisher<Event> {
 public:
  explicit Bus(std::size_t capacity);
  void subscribe(std::shared_ptr<Listener> listener);
  void publish(Event event) override;
  std::size_t drain();

 private:
  RingBuffer<Event, 64> pending_;
  std::vector<std::shared_ptr<Listener>> listeners_;
};

// The capacity reserves room for listeners; the event queue stays at 64.
Bus::Bus(std::size_t capacity) : pending_() { listeners_.reserve(capacity); }

void Bus::subscribe(std::shared_ptr<Listener> listener) { listeners_.push_back(std::move(listener)); }

void Bus::publish(Event event) {
  if (!pending_.push(event)) drain();
}

std::size_t Bus::drain() {
  std::size_t delivered = 0;
  Event event;
  while (pending_.pop(event)) {
    for (auto& listener : listeners_) listener->on_event(event);
    ++delivered;
  }
  return delivered;
}

namespace detail {

// With attempts = 3, two failures are swallowed and the third call's exception reaches the caller.
// Zero or one means a single call.
template <typename F>
auto with_retry(F&& f, int attempts) -> decltype(f()) {
  for (int i = 1; i < attempts; ++i) {
    try {
      return f();
    } catch (...) {
    }
  }
  return f();
}

}  // namespace detail

std::unique_ptr<Bus> make_bus() { return std::make_unique<Bus>(16); }

}  // namespace events

int main() {
  auto bus = events::make_bus();
  bus->publish(events::Event{"start", ""});
  // With no listeners the event still counts as delivered, so the exit status is 1.
  return static_cast<int>(bus->drain());
}
