#include "RowModel.h"

#include <QCollator>
#include <QDateTime>
#include <algorithm>
#include <deque>
#include <numeric>
#include <system_error>
#include <thread>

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

namespace {

constexpr size_t kPerThreadAtLeast = 4096;

// How 0..n is split for work on threads: up to eight parts of at least kPerThreadAtLeast items.
size_t PartSize(size_t n) {
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t parts = std::clamp<size_t>(n / kPerThreadAtLeast, 1, std::min<size_t>(cores, 8));
    return std::max<size_t>(1, (n + parts - 1) / parts);
}

// Runs work(part, from, to) over 0..n in parts of PartSize(n) items, one thread per part; the
// caller's thread takes the first.
template <typename Work>
void InParts(size_t n, Work&& work) {
    const size_t per = PartSize(n);
    std::vector<std::jthread> workers;
    for (size_t from = per; from < n; from += per) {
        auto part = [&work, from, per, n] { work(from / per, from, std::min(n, from + per)); };
        try {
            workers.emplace_back(part);
        } catch (const std::system_error&) {
            part();  // no thread to be had: the sort is slower, not wrong
        }
    }
    work(0, 0, std::min(n, per));
}

// The collation keys of distinct texts (case ignored) and the texts' order by them. Making a key
// is most of a large text sort's cost, so a large set is split over threads, each with its own
// collator (one must not be shared between threads); each sorts its part and the parts are
// merged.
struct CollatedTexts {
    size_t part = 1;
    std::vector<std::vector<QCollatorSortKey>> parts;
    std::vector<int> order;

    CollatedTexts(const std::vector<const QString*>& texts, const QLocale& locale) {
        const size_t n = texts.size();
        order.resize(n);
        std::iota(order.begin(), order.end(), 0);
        part = PartSize(n);
        parts.resize((n + part - 1) / part);
        auto byKey = [this](int a, int b) { return less(a, b); };
        InParts(n, [&](size_t t, size_t from, size_t to) {
            QCollator collator(locale);
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            std::vector<QCollatorSortKey>& keys = parts[t];
            keys.reserve(to - from);
            for (size_t i = from; i < to; ++i) keys.push_back(collator.sortKey(*texts[i]));
            std::sort(order.begin() + static_cast<std::ptrdiff_t>(from),
                      order.begin() + static_cast<std::ptrdiff_t>(to), byKey);
        });
        for (size_t width = part; width < n; width *= 2)
            for (size_t lo = 0; lo + width < n; lo += 2 * width)
                std::inplace_merge(
                    order.begin() + static_cast<std::ptrdiff_t>(lo),
                    order.begin() + static_cast<std::ptrdiff_t>(lo + width),
                    order.begin() + static_cast<std::ptrdiff_t>(std::min(n, lo + 2 * width)),
                    byKey);
    }

    const QCollatorSortKey& key(size_t i) const { return parts[i / part][i % part]; }
    bool less(int a, int b) const {
        return key(static_cast<size_t>(a)).compare(key(static_cast<size_t>(b))) < 0;
    }
};

// The rank of each text among the others as the locale collates them, ignoring case; -1 for
// no text (nullptr). Texts that collate alike ("Anna", "anna") share a rank. Equal texts get one
// collation key: they are found by a hash of each text, made on the threads (reading the texts
// of a large list is a cache miss each), and compared only when their hashes are equal.
std::vector<int> TextRanks(const std::vector<const QString*>& texts, const QLocale& locale,
                           int& ranks) {
    const size_t n = texts.size();
    std::vector<size_t> hash(n);
    InParts(n, [&](size_t, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (texts[i]) hash[i] = qHash(*texts[i]);
    });

    // Open addressing over the hashes: a slot holds a unique text's number + 1.
    size_t capacity = 16;
    while (capacity < 2 * n) capacity *= 2;
    std::vector<int> table(capacity, 0);
    std::vector<int> uniqueOf(n, -1);
    std::vector<const QString*> unique;
    std::vector<size_t> uniqueHash;
    for (size_t i = 0; i < n; ++i) {
        const QString* text = texts[i];
        if (!text) continue;
        size_t at = hash[i] & (capacity - 1);
        for (;; at = (at + 1) & (capacity - 1)) {
            const int u = table[at] - 1;
            if (u < 0) {
                table[at] = static_cast<int>(unique.size()) + 1;
                uniqueOf[i] = static_cast<int>(unique.size());
                unique.push_back(text);
                uniqueHash.push_back(hash[i]);
                break;
            }
            const QString* seen = unique[static_cast<size_t>(u)];
            if (uniqueHash[static_cast<size_t>(u)] == hash[i] &&
                (seen->constData() == text->constData() ? seen->size() == text->size()
                                                        : *seen == *text)) {
                uniqueOf[i] = u;
                break;
            }
        }
    }

    const CollatedTexts collated(unique, locale);
    std::vector<int> rank(unique.size(), 0);
    ranks = unique.empty() ? 0 : 1;
    for (size_t k = 1; k < collated.order.size(); ++k) {
        const size_t prev = static_cast<size_t>(collated.order[k - 1]),
                     cur = static_cast<size_t>(collated.order[k]);
        if (collated.key(prev).compare(collated.key(cur)) != 0) ++ranks;
        rank[cur] = ranks - 1;
    }
    std::vector<int> out(n, -1);
    for (size_t i = 0; i < n; ++i)
        if (uniqueOf[i] >= 0) out[i] = rank[static_cast<size_t>(uniqueOf[i])];
    return out;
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
        // The rows' texts, read in place; nullptr for a number.
        std::deque<QString> keyTexts;  // text sort keys made into strings
        std::vector<const QString*> texts(n, nullptr);
        bool anyText = false;
        for (size_t i = 0; i < n; ++i) {
            const QLXCell& c = m_rows[i].cell(column);
            if (c.sortKey.isValid()) {
                if (IsNumeric(c.sortKey)) {
                    keys.number[i] = NumberOf(c.sortKey);
                    continue;
                }
                texts[i] = &keyTexts.emplace_back(c.sortKey.toString());
            } else {
                texts[i] = &c.text;
            }
            anyText = true;
        }
        if (anyText) keys.rank = TextRanks(texts, locale, keys.ranks);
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
