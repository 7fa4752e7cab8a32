#pragma once

// A printer's IEEE 1284 device ID, as a USB printer reports it ("MFG:DYMO;CMD:;MDL:LabelWriter
// 450;CLS:PRINTER;"): who made it, what model it is, and the command languages it takes.

#include <optional>
#include <string>
#include <string_view>

namespace labelwright {

struct DeviceId {
  std::string maker;
  std::string model;
  // The command languages named (CMD or COMMAND SET), as the ID lists them; none where the ID
  // does not say.
  std::optional<std::string> commandSet;

  // A printer that names no command language takes only data of its own (a label printer's
  // raster lines): the text a line printer gets would come out as nothing useful.
  bool takesNoText() const { return commandSet && commandSet->empty(); }
};

// The maker and model of an ID; none where it names neither.
std::optional<DeviceId> parseDeviceId(std::string_view id);

// Whether a print server queue's device URI is the USB printer `id` names:
// usb://MAKER/MODEL, with or without a query (?serial=...), its parts percent-encoded.
bool isUsbPrinter(std::string_view deviceUri, const DeviceId& id);

}  // namespace labelwright
