#include <compositing/tav_layer_source.h>
#include <widgets/tav_slider.h>

void tav_layer_source::set_layer_attached(tav_layer* layer, bool attached) {
  if (attached) {
    layers_.insert(layer);
    return;
  }
  if (layers_.erase(layer) == 0) return;
  // Holding Shift keeps a clip in the editor while it moves between layers.
  if (layers_.empty() && !tav_slider::shift_held()) no_layer_left();
}
