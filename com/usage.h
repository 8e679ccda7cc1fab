// The usage text and the banner that heads it and the trace of every run.
#pragma once

// The banner, one literal for both.
#define ZMX_BANNER "ZMXMONDM - Pellux-style call interface for IT Vestrion Resource Monitors"

// The usage text, with the -CompUnicode example built by the tool's own
// encoder.
const char* usageText();
