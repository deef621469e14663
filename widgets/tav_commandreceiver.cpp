/*
 * Debounces incoming numbers: each new value replaces the pending one and restarts the wait, and
 * the per-frame update applies the survivor and sends it on to the linked widget.
 */
#include <app/tav_glstate.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <widgets/tav_commandreceiver.h>
#include <widgets/tav_widgetregistry.h>

tav_commandreceiver_delayed::tav_commandreceiver_delayed(int delay) : delay_ms(delay) {
  tav_widgetregistry::add_to_update_set(tav_wptr<tav_widget>(static_cast<tav_widget*>(this)));
}

void tav_commandreceiver_delayed::set_value(float v) {
  pending_value = v;
  arrival_ms = static_cast<int>(gl_frame_clock_ms());
  armed = true;
}

bool tav_commandreceiver_delayed::on_osc_message(const osc::ReceivedMessage& message,
                                                 const std::string& message_id) {
  if (message.ArgumentCount() == 0) {
    set_value(1.0f);
    return true;
  }
  auto arg = message.ArgumentsBegin();
  // A non-empty message_id takes up the first argument, so the value is read from the second.
  if (!message_id.empty()) ++arg;
  if (arg == message.ArgumentsEnd()) return false;
  if (arg->IsFloat()) {
    set_value(arg->AsFloatUnchecked());
    return true;
  }
  if (arg->IsInt32()) {
    set_value(static_cast<float>(arg->AsInt32Unchecked()));
    return true;
  }
  return false;
}

void tav_commandreceiver_delayed::update() {
  const int now = static_cast<int>(gl_frame_clock_ms());
  // Strictly greater: with a delay of 100 and arrival at 1000, a frame at 1100 still waits.
  if (armed && now - arrival_ms > delay_ms) {
    armed = false;
    // The qualified call matters: this class's own set_value would arm the delay again.
    tav_widget::set_value(pending_value);
    if (tav_widget* target = linked.get_or_null()) {
      t_widget_command c;
      c.command = static_cast<float>(link_index);
      c.value = pending_value;
      c.kind = 4.0f;
      target->command(c);
    }
  }
  tav_widget::update();
}
