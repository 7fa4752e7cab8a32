/*
 * Runs tables of sample strings through `parseDeviceId` and `isUsbPrinter`, with the sample in
 * each failure message to identify the failing row.
 */
#include "platform/printer/device_id.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace labelwright {
namespace {

TEST(DeviceIdTest, ReadsTheMakerTheModelAndTheCommandLanguages) {
  struct Case {
    const char* id;
    std::optional<DeviceId> parsed;
    bool takesNoText;
  };
  // An empty command set is not a missing one: `CMD:;` must give "" and take no text, while the
  // Brother row, without the key, must give nullopt and not be ruled out.
  const Case cases[] = {
      {"MFG:DYMO;CMD:;MDL:LabelWriter 450;CLS:PRINTER;", DeviceId{"DYMO", "LabelWriter 450", ""},
       true},
      {"MANUFACTURER:Zebra Technologies;COMMAND SET:ZPL;MODEL:ZTC GK420d;",
       DeviceId{"Zebra Technologies", "ZTC GK420d", "ZPL"}, false},
      {"MFG:Brother;MDL:QL-570;CLS:PRINTER", DeviceId{"Brother", "QL-570", std::nullopt}, false},
      {"mfg: EPSON ;cmd:ESCPL2,BDC;mdl:LX-350;", DeviceId{"EPSON", "LX-350", "ESCPL2,BDC"}, false},
      {"CLS:PRINTER;", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    std::optional<DeviceId> parsed = parseDeviceId(c.id);
    ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.id;
    // The assertion above ends the test on a mismatch, so from here `c.parsed` holds a value too
    // and can be dereferenced.
    if (!parsed) continue;
    EXPECT_EQ(parsed->maker, c.parsed->maker) << c.id;
    EXPECT_EQ(parsed->model, c.parsed->model) << c.id;
    EXPECT_EQ(parsed->commandSet, c.parsed->commandSet) << c.id;
    EXPECT_EQ(parsed->takesNoText(), c.takesNoText) << c.id;
  }
}

TEST(DeviceIdTest, AQueueIsThatPrintersByTheMakerAndModelOfItsUsbDevice) {
  const DeviceId dymo{"DYMO", "LabelWriter 450", ""};
  struct Case {
    const char* uri;
    bool same;
  };
  // `%20` stands for a blank, and letter case and the serial are ignored, but the whole model must
  // match: "LabelWriter 450 Turbo" is another printer. Another scheme or a missing model also
  // gives false.
  const Case cases[] = {
      {"usb://DYMO/LabelWriter%20450?serial=01010112345", true},
      {"usb://DYMO/LabelWriter%20450", true},
      {"usb://dymo/labelwriter%20450?serial=1", true},
      {"usb://DYMO/LabelWriter%20450%20Turbo?serial=1", false},
      {"usb://Brother/QL-570?serial=1", false},
      {"socket://DYMO/LabelWriter%20450", false},
      {"usb://DYMO", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isUsbPrinter(c.uri, dymo), c.same) << c.uri;
}

}  // namespace
}  // namespace labelwright
