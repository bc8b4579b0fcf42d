#include "retail/barcode_scanner_page.h"
#include "ui/theme.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace tarvo {
namespace {

// This program does not link the camera module in, and no module lies beside it: the camera
// page says so instead of the picture, without Qt Multimedia in the process, and going back
// still works.
TEST(BarcodeScannerModuleTest, WithoutItsModuleTheCameraPageSaysSo) {
    ui::applyTheme();
    BarcodeScannerPage page;
    page.resize(800, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.problemMessage().isEmpty(); }, 10000));
    EXPECT_EQ(page.problemMessage(),
              "No se pudo cargar el modulo de camara de TarvoPOS. Reinstala el programa o "
              "escribe el codigo en el buscador.");
    EXPECT_FALSE(page.torchAvailable());
#ifdef Q_OS_LINUX
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("libQt6Multimedia"));
#endif

    QSignalSpy finished(&page, &BarcodeScannerPage::finished);
    QTest::mouseClick(page.findChild<QToolButton*>("scannerBack"), Qt::LeftButton);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.at(0).at(0).toString().isEmpty());
}

}  // namespace
}  // namespace tarvo
