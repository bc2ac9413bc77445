// The wide (AVX2) forms of the line batches' window loops: surveyPlain and
// spanPlain with the wide masks. They are written out again because the
// processor target belongs to a function: one body shared as a template
// would be compiled for the plain target and could not take the wide masks.
#include <cstddef>
#include <cstdint>

#include "runtime/byte_scan.hpp"
#include "runtime/line_batch_steps.hpp"

namespace runtime::channels {

#if defined(VELDRAK_AVX2_TARGET)
VELDRAK_AVX2_TARGET void surveyWide(Survey& s, const char* buf, std::size_t from, std::size_t last, char byte) {
  for (std::size_t window = from; window < last; window += 64) {
    const WindowMasks masks = windowMasks64Wide(buf + window, byte);
    std::uint64_t stops = masks.stops;
    if (last - window < 64) stops &= (std::uint64_t{1} << (last - window)) - 1;
    if (!surveyWindow<true>(s, buf, window, stops, masks.matches)) return;
    s.counted += masks.count;
  }
}

VELDRAK_AVX2_TARGET void spanWide(Spans& s, const char* buf, std::size_t from, std::size_t last) {
  for (std::size_t window = from; window < last; window += 64) {
    std::uint64_t stops = lineStopMask64Wide(buf + window);
    if (last - window < 64) stops &= (std::uint64_t{1} << (last - window)) - 1;
    if (!spanWindow(s, buf, window, stops)) return;
  }
}
#endif

}  // namespace runtime::channels
