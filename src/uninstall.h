// Complete self-removal through a generated script.
#pragma once

#include "result.h"

namespace tw {

// Writes the uninstall script into the temporary folder and starts it.
Status launch();

}  // namespace tw
