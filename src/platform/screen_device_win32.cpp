// STAND-IN until the Windows console lands: no screen. The device draws
// nothing; screen mode is never chosen (see console_win32.cpp).
#include "platform/screen_device.hpp"

namespace platform {
namespace {

class NoScreen final : public ScreenDevice {
 public:
  void clear(int, int) override {}
  void restoreWindow() override {}
  void moveTo(int, int) override {}
  void show(std::string_view) override {}
  void scroll() override {}
  void bell() override {}
  void flush(int) override {}
  void release(int) override {}
};

NoScreen gNoScreen;
ScreenDevice* gScreen = &gNoScreen;

}  // namespace

ScreenDevice& screenDevice() { return *gScreen; }
void setScreenDevice(ScreenDevice* device) { gScreen = device != nullptr ? device : &gNoScreen; }

void clearControllingTerminal() {}
void releaseScreenNow() {}

}  // namespace platform
