#pragma once

namespace nocturo::ui::accessible {

constexpr const char* viewProperty = "nocturoView";
constexpr const char* hiddenProperty = "nocturoA11yHidden";
constexpr const char* leafProperty = "nocturoA11yLeaf";
constexpr const char* windowRoleProperty = "nocturoA11yWindowRole";
constexpr const char* frequentProperty = "nocturoA11yUpdatesFrequently";
constexpr const char* expandedProperty = "nocturoA11yExpanded";
constexpr const char* progressProperty = "nocturoA11yProgress";
constexpr const char* pictureProperty = "nocturoA11yPicture";

} // namespace nocturo::ui::accessible
