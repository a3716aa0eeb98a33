// Layout settings of the grid, list, log, map and page controls.
#include <tinyxml.h>

#include "engine/gui/DlgLayoutSettings.h"
#include "engine/gui/Widget.h"

namespace vexel::engine::layout {

void readMoreTypeSettings(TiXmlElement*, Widget*) {}
void readMoreTypeSettingsOld(TiXmlElement*, Widget*) {}
void writeMoreTypeSettings(TiXmlElement*, Widget*) {}

}  // namespace vexel::engine::layout
