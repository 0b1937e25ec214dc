// The SRT form of 3GPP text samples, for the subtitle track's export: the
// sample's text with its 'styl' runs as <b>, <i> and <u> tags.
//
// Samples come from files: a text length beyond the sample, boxes that run
// past it and style runs outside the text are cut to what the sample holds;
// the text is made valid UTF-8. Nothing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvane::muxer {

// The cue text of one 3GPP text sample (empty for a sample without text),
// without its one final newline.
std::string srtTextOfTextSample(const uint8_t* sample, std::size_t size);

}  // namespace kelvane::muxer
