#pragma once

#include <QString>

namespace tarvo {

// The two working modes of the logged-in shell, in this order.
enum class TarvoAppMode { pos, tables };

// "TarvoAppMode.pos", "TarvoAppMode.tables".
QString toString(TarvoAppMode mode);

}  // namespace tarvo
