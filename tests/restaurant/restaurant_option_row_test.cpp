// The touch option rows of the payment panels and the table dialogs, offscreen: a label that
// does not fit takes a second line before it is cut, the chosen option shows a check icon
// instead of a glyph, and every button is exactly as high as the row leaves it.

#include "restaurant/restaurant_option_row.h"
#include "ui/theme.h"

#include <gtest/gtest.h>

#include <QPushButton>

namespace tarvo {
namespace {

TEST(RestaurantOptionRowTest, LabelsWrapToTwoLinesBeforeTheyAreCut) {
    ui::applyTheme();
    const std::vector<std::pair<QString, QString>> reasons{
        {QStringLiteral("unpaid_departure"), QStringLiteral("Se fueron sin cancelar")},
        {QStringLiteral("delivery_delay"), QStringLiteral("Demora en entrega")},
        {QStringLiteral("other"), QStringLiteral("Otro motivo")}};
    const struct {
        int lines;
        int width;
        bool wrapped;  // the long label on two lines
        bool cut;      // some label ends in an ellipsis
    } cases[] = {
        {2, 420, true, false},   // narrow: two lines, nothing cut
        {2, 900, false, false},  // wide: one line each
        {1, 420, false, true},   // one line allowed: cut
    };
    for (const auto& c : cases) {
        RestaurantOptionRow row(QStringLiteral("cancelReasonOptions"), 100, 8, 56,
                                RestaurantOptionRow::Unselected::outlined, true, false);
        row.setLabelLines(c.lines);
        row.setOptions(reasons);
        row.setSelected(QStringLiteral("other"));
        row.resize(c.width, row.heightForWidth(c.width));
        row.show();
        QPushButton* longest = row.buttonFor(QStringLiteral("unpaid_departure"));
        EXPECT_EQ(longest->text().contains(u'\n'), c.wrapped) << c.width << " " << c.lines;
        bool cut = false;
        for (const auto& [value, label] : reasons)
            cut = cut || row.buttonFor(value)->text().contains(QChar(0x2026));
        EXPECT_EQ(cut, c.cut) << c.width << " " << c.lines;
        // Every button exactly as high as the row says, whatever the theme's minimum.
        for (const auto& [value, label] : reasons) EXPECT_EQ(row.buttonFor(value)->height(), 56);
        // The chosen option is marked by an icon, never by a glyph in its text.
        EXPECT_FALSE(row.buttonFor(QStringLiteral("other"))->icon().isNull());
        EXPECT_TRUE(row.buttonFor(QStringLiteral("delivery_delay"))->icon().isNull());
        EXPECT_FALSE(row.buttonFor(QStringLiteral("other"))->text().contains(QChar(0x2713)));
    }
}

}  // namespace
}  // namespace tarvo
