#pragma once
// Invisible widgets that exist to be addressed: by routes, OSC messages, IO
// event maps and scripts. They draw nothing and take no room.
//
// tav_commandreceiver_delayed holds what it receives for a fixed delay and
// then applies only the last value of a burst, passing it on to its linked
// widget. tav_valueforwarder<T> hands every value it receives to a member
// operation of a target object (a pivot's "xposition" and "yposition").
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>

class tav_commandreceiver : public tav_widget {
public:
  static constexpr int commandreceiver_type_id = 38;

  int type_id() override { return commandreceiver_type_id; }
  void render() override {}
};

class tav_commandreceiver_delayed : public tav_commandreceiver {
public:
  // Joins the registry's update set so that its update runs every frame.
  explicit tav_commandreceiver_delayed(int delay_ms);

  // Holds the value back and restarts the delay; the widget's own value
  // changes only when the delay has passed.
  void set_value(float v) override;
  // No argument: 1; an 'f' or 'i' first argument: that number. Any other
  // argument type is refused and changes nothing.
  bool on_osc_message(const osc::ReceivedMessage& message, const std::string& message_id) override;
  void update() override;

  bool is_armed() const { return armed; }
  float pending() const { return pending_value; }

private:
  int arrival_ms = 0;
  int delay_ms;
  float pending_value = 0.0f;
  bool armed = false;
};

template <typename T>
class tav_valueforwarder : public tav_commandreceiver {
public:
  using method_type = void (T::*)(float);

  tav_valueforwarder() = default;
  tav_valueforwarder(tav_wptr<T> forward_to, method_type forward_method)
      : target(std::move(forward_to)), method(forward_method) {}

  // Stores the clamped value, then hands the value as received to the
  // target; a target that died is simply skipped.
  void set_value(float v) override {
    tav_widget::set_value(v);
    if (method == nullptr) return;
    T* object = target.get_or_null();
    if (object != nullptr) (object->*method)(v);
  }

  tav_wptr<T> target;
  method_type method = nullptr;
};
