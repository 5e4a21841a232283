#include "RowModel.h"

#include <QCollator>
#include <QDateTime>
#include <algorithm>
#include <numeric>

#include "Bundle.h"

QLXRow& QLXRow::set(int column, QString text, QVariant sortKey, QString icon) {
    if (column < 0) return *this;
    if (cells.size() <= static_cast<size_t>(column)) cells.resize(static_cast<size_t>(column) + 1);
    QLXCell& c = cells[static_cast<size_t>(column)];
    c.text = std::move(text);
    c.sortKey = std::move(sortKey);
    c.icon = std::move(icon);
    return *this;
}

const QLXCell& QLXRow::cell(int column) const {
    static const QLXCell empty;
    return column >= 0 && static_cast<size_t>(column) < cells.size()
               ? cells[static_cast<size_t>(column)]
               : empty;
}

QLXRowModel::QLXRowModel(QList<QLXColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns)) {}

void QLXRowModel::rowsChanged(int first, int last) {
    // Only a range of rows and columns that exist: a filter may show none of the rows held.
    if (first < 0 || last < first || last >= count() || columnCount() == 0) return;
    emit dataChanged(index(first, 0), index(last, columnCount() - 1));
}

int QLXRowModel::column(const QString& key) const {
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].key == key) return i;
    return -1;
}

void QLXRowModel::setIcon(const QString& name, const QIcon& icon) {
    m_icons.insert(name, icon);
    rowsChanged(0, count() - 1);
}

void QLXRowModel::loadIcons(const Bundle& bundle, const QStringList& names) {
    for (const QString& name : names) m_icons.insert(name, bundle.imageNamed(name));
    rowsChanged(0, count() - 1);
}

const QLXRow& QLXRowModel::row(int row) const {
    static const QLXRow empty;
    return row >= 0 && row < count()
               ? m_rows[static_cast<size_t>(m_shown[static_cast<size_t>(row)])]
               : empty;
}

QString QLXRowModel::text(int row, const QString& key) const {
    return this->row(row).cell(column(key)).text;
}

int QLXRowModel::findRow(const QVariant& data) const {
    for (int r = 0; r < count(); ++r)
        if (row(r).data == data) return r;
    return -1;
}

bool QLXRowModel::accepts(const QLXRow& row) const {
    if (m_filterText.isEmpty()) return true;
    auto hit = [&](int c) { return row.cell(c).text.contains(m_filterText, Qt::CaseInsensitive); };
    if (m_filterColumns.isEmpty()) {
        for (int c = 0; c < columnCount(); ++c)
            if (hit(c)) return true;
        return false;
    }
    return std::any_of(m_filterColumns.begin(), m_filterColumns.end(), hit);
}

void QLXRowModel::rebuildShown() {
    m_shown.clear();
    if (m_filterText.isEmpty()) {
        m_shown = m_order;
        return;
    }
    m_shown.reserve(m_order.size());
    for (int at : m_order)
        if (accepts(m_rows[static_cast<size_t>(at)])) m_shown.push_back(at);
}

void QLXRowModel::setRows(std::vector<QLXRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    m_order.resize(m_rows.size());
    std::iota(m_order.begin(), m_order.end(), 0);
    dropSortKeys();
    if (m_sortColumn >= 0) m_order = sortedOrder(m_sortColumn, m_sortOrder);
    rebuildShown();
    endResetModel();
}

int QLXRowModel::appendRow(QLXRow row) {
    const bool shown = accepts(row);
    const int at = count();
    if (shown) beginInsertRows({}, at, at);
    m_rows.push_back(std::move(row));
    m_order.push_back(static_cast<int>(m_rows.size() - 1));
    dropSortKeys();
    if (!shown) return -1;
    m_shown.push_back(m_order.back());
    endInsertRows();
    return at;
}

bool QLXRowModel::replaceRow(int row, QLXRow newRow) {
    if (row < 0 || row >= count()) return false;
    // A replaced row stays where it is, even when the filter would now hide it: the user is
    // looking at it.
    m_rows[static_cast<size_t>(m_shown[static_cast<size_t>(row)])] = std::move(newRow);
    dropSortKeys();
    rowsChanged(row, row);
    return true;
}

bool QLXRowModel::removeRow(int row) {
    if (row < 0 || row >= count()) return false;
    beginRemoveRows({}, row, row);
    const int at = m_shown[static_cast<size_t>(row)];
    m_rows.erase(m_rows.begin() + at);
    dropSortKeys();
    m_shown.erase(m_shown.begin() + row);
    m_order.erase(std::find(m_order.begin(), m_order.end(), at));
    // Positions past the removed row's move down by one, wherever the sort put them.
    for (int& p : m_order)
        if (p > at) --p;
    for (int& p : m_shown)
        if (p > at) --p;
    endRemoveRows();
    return true;
}

namespace {

bool IsNumeric(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Bool:
        case QMetaType::QDateTime:
        case QMetaType::QDate:
            return true;
        default:
            return false;
    }
}

double NumberOf(const QVariant& v) {
    // The common kinds read directly: the generic conversion costs more than the sort itself.
    switch (v.typeId()) {
        case QMetaType::LongLong:
            return double(*static_cast<const qlonglong*>(v.constData()));
        case QMetaType::Int:
            return double(*static_cast<const int*>(v.constData()));
        case QMetaType::Double:
            return *static_cast<const double*>(v.constData());
        default:
            break;
    }
    if (v.typeId() == QMetaType::QDateTime) return double(v.toDateTime().toMSecsSinceEpoch());
    if (v.typeId() == QMetaType::QDate) return double(v.toDate().toJulianDay());
    return v.toDouble();
}

}  // namespace

std::vector<int> QLXRowModel::sortedOrder(int column, Qt::SortOrder order) {
    const size_t n = m_rows.size();
    std::vector<int> idx = m_order;
    if (column < 0 || column >= columnCount() || n < 2) return idx;

    // Under the "C" locale a collator compares bytes; users there still expect "émile"
    // beside "Emma", so the common (root) collation stands in.
    const QLocale locale =
        QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    SortKeys& keys = m_sortKeys;
    if (keys.column != column || keys.locale != locale.name() || keys.rank.size() != n) {
        // Numbers sort before texts. Each distinct text gets a collation key once and then its
        // rank among the others, so the text rows sort by a counting pass over the ranks:
        // comparing through the collator, or even a key per row, is too slow for a large folder.
        keys = {};
        keys.column = column;
        keys.locale = locale.name();
        keys.rank.assign(n, -1);
        keys.number.assign(n, 0.0);
        std::vector<int> textOf(n, -1);
        QHash<QString, int> distinctOf;
        std::vector<QString> distinct;
        for (size_t i = 0; i < n; ++i) {
            const QLXCell& c = m_rows[i].cell(column);
            if (c.sortKey.isValid() && IsNumeric(c.sortKey)) {
                keys.number[i] = NumberOf(c.sortKey);
                continue;
            }
            const QString text = c.sortKey.isValid() ? c.sortKey.toString() : c.text;
            auto it = distinctOf.constFind(text);
            if (it == distinctOf.constEnd()) {
                it = distinctOf.insert(text, static_cast<int>(distinct.size()));
                distinct.push_back(text);
            }
            textOf[i] = *it;
        }
        if (!distinct.empty()) {
            QCollator collator(locale);
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            std::vector<QCollatorSortKey> collated;
            collated.reserve(distinct.size());
            for (const QString& t : distinct) collated.push_back(collator.sortKey(t));
            std::vector<int> byKey(distinct.size());
            std::iota(byKey.begin(), byKey.end(), 0);
            std::sort(byKey.begin(), byKey.end(), [&](int a, int b) {
                return collated[static_cast<size_t>(a)].compare(collated[static_cast<size_t>(b)]) <
                       0;
            });
            // Texts that collate alike ("Anna", "anna") share a rank, so they keep their order.
            std::vector<int> rank(distinct.size(), 0);
            keys.ranks = 1;
            for (size_t k = 1; k < byKey.size(); ++k) {
                const size_t prev = static_cast<size_t>(byKey[k - 1]),
                             cur = static_cast<size_t>(byKey[k]);
                if (collated[prev].compare(collated[cur]) != 0) ++keys.ranks;
                rank[cur] = keys.ranks - 1;
            }
            for (size_t i = 0; i < n; ++i)
                if (textOf[i] >= 0) keys.rank[i] = rank[static_cast<size_t>(textOf[i])];
        }
    }

    // Rows with equal keys keep the order they are shown in, so the walks below go in that
    // order; the keys themselves are by position in m_rows.
    const bool ascending = order == Qt::AscendingOrder;
    std::vector<int> numbers;
    for (int p : m_order)
        if (keys.rank[static_cast<size_t>(p)] < 0) numbers.push_back(p);
    // Equal numbers keep their order either way.
    const std::vector<double>& num = keys.number;
    if (ascending)
        std::stable_sort(numbers.begin(), numbers.end(),
                         [&](int a, int b) { return num[size_t(a)] < num[size_t(b)]; });
    else
        std::stable_sort(numbers.begin(), numbers.end(),
                         [&](int a, int b) { return num[size_t(b)] < num[size_t(a)]; });

    // The text rows by a stable counting sort over the ranks; descending walks the ranks from
    // the top, each rank's rows still in their order.
    auto slot = [&](int r) { return static_cast<size_t>(ascending ? r : keys.ranks - 1 - r); };
    std::vector<int> start(static_cast<size_t>(keys.ranks) + 1, 0);
    for (size_t i = 0; i < n; ++i)
        if (keys.rank[i] >= 0) ++start[slot(keys.rank[i]) + 1];
    for (size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
    const size_t textsAt = ascending ? numbers.size() : 0;
    for (int p : m_order) {
        const int rank = keys.rank[static_cast<size_t>(p)];
        if (rank >= 0) idx[textsAt + static_cast<size_t>(start[slot(rank)]++)] = p;
    }
    std::copy(numbers.begin(), numbers.end(),
              idx.begin() + static_cast<std::ptrdiff_t>(ascending ? 0 : n - numbers.size()));
    return idx;
}

void QLXRowModel::applyOrder(std::vector<int> order) {
    // Rows stay where they are in m_rows (and so do their sort keys): only the order shown
    // changes, which spares moving every row of a large list and keeps its memory in the order
    // it was made.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> posOf;  // position in m_rows of each persistent index's row
    posOf.reserve(static_cast<size_t>(before.size()));
    for (const QModelIndex& i : before) posOf.push_back(m_shown[static_cast<size_t>(i.row())]);

    m_order = std::move(order);
    rebuildShown();

    std::vector<int> shownRowOf(m_rows.size(), -1);
    for (size_t r = 0; r < m_shown.size(); ++r)
        shownRowOf[static_cast<size_t>(m_shown[r])] = static_cast<int>(r);
    QModelIndexList after;
    after.reserve(before.size());
    for (int k = 0; k < before.size(); ++k) {
        const int r = shownRowOf[static_cast<size_t>(posOf[static_cast<size_t>(k)])];
        after << (r >= 0 ? index(r, before[k].column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void QLXRowModel::sort(int column, Qt::SortOrder order) {
    if (column >= columnCount()) column = -1;
    m_sortColumn = column;
    m_sortOrder = order;
    if (column < 0 || m_rows.size() < 2) return;
    applyOrder(sortedOrder(column, order));
}

void QLXRowModel::setFilter(const QString& text, const QList<int>& columns) {
    if (text == m_filterText && columns == m_filterColumns) return;
    beginResetModel();
    m_filterText = text;
    m_filterColumns = columns;
    rebuildShown();
    endResetModel();
}

QString QLXRowModel::dump() const {
    QString out;
    for (int r = 0; r < count(); ++r) {
        const QLXRow& rw = row(r);
        out += QString::number(r) + ':';
        for (int c = 0; c < columnCount(); ++c) {
            const QLXCell& cell = rw.cell(c);
            out += (c ? " | " : " ") + cell.text;
            if (!cell.icon.isEmpty()) out += " [" + cell.icon + ']';
        }
        out += '\n';
    }
    return out;
}

int QLXRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int QLXRowModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant QLXRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count() || index.column() >= columnCount()) return {};
    const QLXRow& r = row(index.row());
    const QLXCell& c = r.cell(index.column());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return c.text;
        case Qt::DecorationRole: {
            if (c.icon.isEmpty()) return {};
            auto it = m_icons.constFind(c.icon);
            return it == m_icons.constEnd() ? QVariant() : QVariant(*it);
        }
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(m_columns[index.column()].alignment);
        case SortKeyRole:
            return c.sortKey.isValid() ? c.sortKey : QVariant(c.text);
        case RowDataRole:
            return r.data;
        case IconNameRole:
            return c.icon;
        default:
            return {};
    }
}

QVariant QLXRowModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    if (role == Qt::DisplayRole) return m_columns[section].title;
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(m_columns[section].alignment);
    return {};
}
