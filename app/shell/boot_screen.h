#pragma once

// The boot page is shared with the working screens, so it lives with the shared widgets.
#include "ui/boot_screen.h"
