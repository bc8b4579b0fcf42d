#pragma once

// Resource identifiers of TarvoPOSRestaurante.exe.
#define IDI_APP_ICON 101
