/*
 * Builds the left tables panel: a title with an occupied count, a round badge with the table
 * total, a divider, and a grid view drawn by RestaurantTableTileDelegate. The grid shows a
 * RestaurantTablesModel that the panel owns. sync() copies a RestaurantTablesState into the model
 * and labels, and a click on a tile emits tableTapped with that row's table.
 */
#include "restaurant/restaurant_table_list.h"

#include "restaurant/restaurant_panel_style.h"
#include "restaurant/restaurant_tables_model.h"
#include "restaurant/restaurant_tables_state.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarvo {

RestaurantTableList::RestaurantTableList(QWidget* parent)
    : QFrame(parent), _model(new RestaurantTablesModel(this)) {
    restaurant_style::makePanel(this, QStringLiteral("restaurantTableList"));
    setFixedWidth(kWidth);

    auto* title = new QLabel(QStringLiteral("Mesas"), this);
    title->setFont(ui::appFont(20, QFont::Bold));
    _occupied = new QLabel(this);
    _occupied->setObjectName(QStringLiteral("occupiedCountLabel"));
    _occupied->setFont(ui::appFont(13));
    _occupied->setStyleSheet(
        QStringLiteral("color: %1;").arg(ui::color(ui::colors::onSurfaceMuted).name()));
    _countBadge = new QLabel(this);
    _countBadge->setObjectName(QStringLiteral("tableCountBadge"));
    _countBadge->setAlignment(Qt::AlignCenter);
    _countBadge->setFixedSize(40, 40);
    _countBadge->setFont(ui::appFont(15, QFont::Bold));
    _countBadge->setStyleSheet(
        QStringLiteral("background: #181818; color: white; border-radius: 20px;"));

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 28);"));

    _grid = new RestaurantTableGridView(this);
    _grid->setObjectName(QStringLiteral("tableGrid"));
    _grid->setModel(_model);
    _grid->setItemDelegate(new RestaurantTableTileDelegate(_grid));
    _grid->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(title);
    titles->addWidget(_occupied);
    header->addLayout(titles, 1);
    header->addWidget(_countBadge);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 8);
    layout->setSpacing(10);
    layout->addLayout(header);
    layout->addWidget(divider);
    layout->addWidget(_grid, 1);

    // A click on empty space gives an invalid index and emits nothing. A valid row is looked up in
    // the model, which holds the tables in the order sync() passed them.
    connect(_grid, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) emit tableTapped(_model->tableAt(index.row()));
    });
}

void RestaurantTableList::sync(const RestaurantTablesState& state) {
    // Only the selection from selectedFresh() reaches the model, as its id; with no selection the
    // model gets nullopt.
    const std::optional<RestaurantTable> selected = state.selectedFresh();
    _model->setTables(state.tables(),
                      selected ? std::optional<std::int64_t>(selected->id) : std::nullopt);
    _occupied->setText(QString::number(state.occupiedCount()) + QStringLiteral(" ocupadas"));
    // The badge counts all tables, occupied or not.
    _countBadge->setText(QString::number(state.tables().size()));
}

}  // namespace tarvo
