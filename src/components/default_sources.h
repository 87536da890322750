#pragma once
// The add of a type given without a component file: its fixed default source.
//
//   /logo     "i:\eprom\D4LOGO.BMP"  a member file, added as it is
//   /vsa      "i:\eprom\vsa66.bin"   a member file, added as it is
//   /acpi     "ACPITBL.BIN"          encoded
//   /hpm      "SMI.BIN"              encoded
//   /cpucode  "CPUCODE.EXE"          load image into "CPUCODE.BIN", encoded
//   /hpc      "HPM.EXE"              load image into "HPM.BIN", encoded
//   /epa      "ORVINEPA.EXE"         load image into "ORVINEPA.BIN"; a bitmap there is
//                                    converted (EPA mode, flags 0), else encoded as it is
//   /acpitbl  "ACPITBL.EXE"          load image into "ACPITBL.BIN" (kept as it is when the
//                                    file is no executable), "DSDT.AML" appended, encoded
// The file names are literal names in the current directory, the two "i:\eprom\" ones
// included.

#include "components/run_context.h"

namespace tolvan::components {

Outcome prepare_default_source(RunContext& ctx, Command& command);

}  // namespace tolvan::components
