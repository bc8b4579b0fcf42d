#pragma once

#include "ui/printer_dialog.h"

#include <gtest/gtest.h>

namespace tarvo::ui {

// The dialog's tile of a device. Tiles of an earlier render are deleted later; the newest one of
// an id is the last.
inline PrinterDeviceTile* newestTile(const PrinterDialog& dialog, const QString& id) {
    PrinterDeviceTile* found = nullptr;
    for (PrinterDeviceTile* candidate : dialog.findChildren<PrinterDeviceTile*>()) {
        if (candidate->device().id == id) found = candidate;
    }
    EXPECT_NE(found, nullptr) << id.toStdString();
    return found;
}

}  // namespace tarvo::ui
