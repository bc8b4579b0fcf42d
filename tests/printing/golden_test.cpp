// Printed output checked against golden cases. Each folder under golden/ holds the input
// (voucher.json and case.json: the label, and "copy" for a reprint or "drawer" for a cash payment
// that opens the drawer) and the expected output: preview.txt (the preview text that the
// emulator stores beside the job), commands.txt (the job's byte stream read back as commands)
// and job.txt (spooler document name and job id).
//
// To regenerate after an intended change: TARVO_UPDATE_GOLDEN=1 tarvo_printing_tests
// --gtest_filter='Golden*'. That also draws paper.png in each folder for review by eye (not
// compared: it depends on the font rasteriser). Review every changed file before committing.

#include "printing/escpos_interpreter.h"
#include "printing/voucher_printer.h"
#include "support/escpos_decoder.h"
#include "support/manual_clock.h"
#include "support/qt_printers.h"
#include "support/recording_printer_backend.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>

namespace tarvo {
namespace {

using testing::awaitTask;

const QDir kGoldenRoot(QStringLiteral(TARVO_PRINTING_GOLDEN_DIR));

std::vector<std::string> goldenCases() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(TARVO_PRINTING_GOLDEN_DIR)) {
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// 1 May 2024, 23:05 on the local clock, whatever the machine's time zone.
Microseconds fixedLocalTime() {
    const QDateTime local(QDate(2024, 5, 1), QTime(23, 5, 0), Qt::LocalTime);
    return Microseconds(std::chrono::milliseconds(local.toMSecsSinceEpoch()));
}

class GoldenTest : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenTest, PrintsAsRecorded) {
    const QDir folder(kGoldenRoot.filePath(QString::fromStdString(GetParam())));
    const Json voucher =
        Json::parse(readFile(folder.filePath(QStringLiteral("voucher.json"))).toStdString());
    const Json setup =
        Json::parse(readFile(folder.filePath(QStringLiteral("case.json"))).toStdString());

    testing::ManualClock clock(fixedLocalTime());
    auto backend = std::make_unique<testing::RecordingPrinterBackend>();
    const testing::RecordingPrinterBackend& recorder = *backend;
    VoucherPrinter printer(std::move(backend), clock);
    if (const Json* close = present(setup, "cash_close")) {
        awaitTask(printer.printCashRegisterClose(
            voucher, CashRegisterSession::fromJson(close->at("session")),
            textOr(*close, "notes", QString()), close->at("counted").get<double>()));
    } else {
        OfficialVoucherOptions options;
        options.copy = setup.value("copy", false);
        if (setup.value("drawer", false)) options.drawer = CashDrawer::open;
        awaitTask(
            printer.printOfficialVoucher(textOr(setup, "label", QString()), voucher, options));
    }
    ASSERT_EQ(recorder.jobs().size(), 1u);
    const auto& job = recorder.jobs().front();

    const QByteArray preview = job.previewText.toUtf8() + '\n';
    const QByteArray commands =
        testing::decodeEscPos(job.bytes).commandList().join('\n').toUtf8() + '\n';
    const QByteArray jobText = (QStringLiteral("name: ") + job.jobName + QStringLiteral("\nid: ") +
                                job.jobId + QLatin1Char('\n'))
                                   .toUtf8();

    if (qEnvironmentVariableIsSet("TARVO_UPDATE_GOLDEN")) {
        writeFile(folder.filePath(QStringLiteral("preview.txt")), preview);
        writeFile(folder.filePath(QStringLiteral("commands.txt")), commands);
        writeFile(folder.filePath(QStringLiteral("job.txt")), jobText);
        writeFile(folder.filePath(QStringLiteral("paper.png")), escPosPaperPng(job.bytes));
        GTEST_SKIP() << "golden files written";
    }
    EXPECT_EQ(QString::fromUtf8(preview),
              QString::fromUtf8(readFile(folder.filePath(QStringLiteral("preview.txt")))));
    EXPECT_EQ(QString::fromUtf8(commands),
              QString::fromUtf8(readFile(folder.filePath(QStringLiteral("commands.txt")))));
    EXPECT_EQ(QString::fromUtf8(jobText),
              QString::fromUtf8(readFile(folder.filePath(QStringLiteral("job.txt")))));
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenTest, ::testing::ValuesIn(goldenCases()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tarvo
