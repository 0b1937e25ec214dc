// The muxing tool's names for the libplist helpers it shares with the
// application's settings reader; see PlistNode.h.
#pragma once

#include "PlistNode.h"

namespace kelvane::muxer {

using contract::parsePlistDictionary;
using contract::Plist;
using contract::PlistFree;
using contract::plistString;
using contract::plistXml;

}  // namespace kelvane::muxer
