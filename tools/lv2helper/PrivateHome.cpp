// Linked into JUCE's LV2 turtle helper, which loads the plug-in at build time to describe it.
// The plug-in's constructor unpacks the factory presets into the documents folder, and its
// program names become the LV2 presets: a fresh home of its own keeps the builder's documents
// untouched and makes every build describe the factory bank alone.
#include "PrivateHome.h"

namespace
{
const tv16::PrivateHome privateHome ("tv16-lv2-helper");
}
