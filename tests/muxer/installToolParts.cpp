// The tests run over the whole tool: its parts are installed before main,
// as the tool's own main installs them at its start.
#include "toolParts.h"

namespace {

const bool installed = (kelvane::muxer::installToolParts(), true);

}  // namespace
