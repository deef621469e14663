/*
 * Joins synthetic and V4L2 devices behind one list and one opening function; when both families
 * share a name, the synthetic device is the one opened, and it does not receive the request.
 */
#include <platform/v4l2/tav_capture_device.h>
#include <platform/v4l2/tav_synthetic_device.h>
#include <platform/v4l2/tav_v4l2_device.h>

namespace tav_capture {

std::vector<t_device_entry> list_devices() {
  std::vector<t_device_entry> entries = list_synthetic_devices();
  for (auto& entry : list_v4l2_devices()) entries.push_back(std::move(entry));
  return entries;
}

std::unique_ptr<tav_capture_device> open_device(const std::string& name, const t_open_request& request) {
  for (const auto& entry : list_synthetic_devices())
    if (entry.name == name) return open_synthetic_device(name);
  return open_v4l2_device(name, request);
}

}  // namespace tav_capture
