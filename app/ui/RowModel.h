// The rows of a table view, as the view's controller fills them: columns named by key, each cell
// a text, an optional sort key and an optional icon name, each row an opaque handle of the
// caller's (a message or contact pointer). The model sorts by any column, filters by text in
// chosen columns and keeps the rows that the filter hides, so clearing it brings them back.
//
// Row numbers in this API are those shown (after the filter), in the order shown.
//
//   QLXRowModel model({{"FromToCell", "From"}, {"TimeCell", "Time"}});
//   QLXRow row;
//   row.set(model.column("TimeCell"), "2026/12/19 08:00:00", QVariant(qint64(stamp)));
//   row.data = QVariant::fromValue<void*>(message);
//   model.appendRow(std::move(row));
//
// Holds no widgets and does no I/O: icons are registered once (setIcon) and looked up by name.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QString>
#include <QVariant>
#include <vector>

class Bundle;

struct QLXColumn {
    QString key;    // "TimeCell": how the controller names the column
    QString title;  // header text, already translated
    int width = 0;  // initial width in pixels; 0 lets the view choose
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

struct QLXCell {
    QString text;
    // What the column sorts by: numbers (and dates) compare as numbers, anything else as text in
    // the user's locale. Invalid: the text itself.
    QVariant sortKey;
    QString icon;  // the name of an icon registered with the model; empty for none
};

struct QLXRow {
    std::vector<QLXCell> cells;  // by column; missing cells are empty
    QVariant data;               // the caller's handle of what the row shows

    QLXRow& set(int column, QString text, QVariant sortKey = {}, QString icon = {});
    const QLXCell& cell(int column) const;
};

class QLXRowModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int SortKeyRole = Qt::UserRole;      // the cell's sort key (or its text)
    static constexpr int RowDataRole = Qt::UserRole + 1;  // the row's handle
    static constexpr int IconNameRole = Qt::UserRole + 2;

    explicit QLXRowModel(QList<QLXColumn> columns, QObject* parent = nullptr);

    const QList<QLXColumn>& columns() const { return m_columns; }
    // The column of a key, -1 when there is none.
    int column(const QString& key) const;

    // Icons by name for the cells' icon field; a name without an icon shows no icon.
    void setIcon(const QString& name, const QIcon& icon);
    // Registers the bundle's image of each name under that name.
    void loadIcons(const Bundle& bundle, const QStringList& names);

    // Rows shown (after the filter) and rows held.
    int count() const { return static_cast<int>(m_shown.size()); }
    int totalCount() const { return static_cast<int>(m_rows.size()); }
    // The shown row; an empty row outside 0 .. count()-1.
    const QLXRow& row(int row) const;
    QString text(int row, const QString& key) const;
    QVariant rowData(int row) const {
        return row >= 0 && row < count() ? this->row(row).data : QVariant();
    }
    // The first shown row whose handle equals data, -1 when none.
    int findRow(const QVariant& data) const;

    // Replaces every row (a view showing another folder). The current sort order, if any, is
    // applied; rows keep the given order among equal keys.
    void setRows(std::vector<QLXRow> rows);
    void clear() { setRows({}); }
    // Appends a row at the end, whatever the sort order (it is sorted in at the next sort).
    // Answers its shown row, -1 when the filter hides it.
    int appendRow(QLXRow row);
    // Puts a row in place of the shown row, which keeps its place (and selection). False when
    // there is no such row.
    bool replaceRow(int row, QLXRow newRow);
    bool removeRow(int row);

    // Sorts every row by the column (-1: back to no sort order; the rows stay as they are).
    // Equal keys keep their order, so sorting by one column and then another groups by both.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // Shows only rows where one of the columns' texts contains text (ignoring case); no columns
    // means every column. An empty text shows every row.
    void setFilter(const QString& text, const QList<int>& columns = {});
    QString filterText() const { return m_filterText; }

    // One line per shown row: "row: text | text [icon] | ...", for tests to compare.
    QString dump() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    bool accepts(const QLXRow& row) const;
    void rowsChanged(int first, int last);
    void rebuildShown();
    // Shows the rows in order (positions in m_rows), keeping persistent indexes.
    void applyOrder(std::vector<int> order);
    // m_order stably sorted by the column.
    std::vector<int> sortedOrder(int column, Qt::SortOrder order);
    // Any change of the rows held drops the keys.
    void dropSortKeys() { m_sortKeys = {}; }

    // The keys of the last sorted column, by position in m_rows: sorting by it again (the other
    // way, or after a filter) skips the collator, which is most of a large text sort's cost.
    struct SortKeys {
        int column = -1;
        QString locale;
        std::vector<int> rank;       // a text's rank among the column's texts; -1 for a number
        std::vector<double> number;  // a number's value
        int ranks = 0;
    };

    QList<QLXColumn> m_columns;
    QHash<QString, QIcon> m_icons;
    std::vector<QLXRow> m_rows;  // every row, in the order given
    std::vector<int> m_order;    // positions in m_rows in the order shown (sorted)
    std::vector<int> m_shown;    // the part of m_order that the filter lets through
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QString m_filterText;
    QList<int> m_filterColumns;
    SortKeys m_sortKeys;
};
