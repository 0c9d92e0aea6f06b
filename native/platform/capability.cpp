/*
 * Allows a permission only when the window and the permission are both listed exactly; an empty
 * list allows nothing.
 */
#include <algorithm>

#include "platform/shell.hpp"

namespace qv::platform {

bool Capability::allows(std::string_view window, std::string_view permission) const {
  return std::find(windows.begin(), windows.end(), window) != windows.end() &&
         std::find(permissions.begin(), permissions.end(), permission) != permissions.end();
}

}  // namespace qv::platform
