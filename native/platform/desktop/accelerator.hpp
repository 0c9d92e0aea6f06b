// Accelerator texts such as "CommandOrControl+Shift+S" in GTK's form ("<Ctrl><Shift>S").
#pragma once

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace qv::platform::desktop {

Result<std::string> to_gtk_accelerator(std::string_view text);

}  // namespace qv::platform::desktop
