#include "features/list/download_list_model.h"

#include "features/list/download_figures.h"
#include "features/list/download_texts.h"
#include "features/list/file_category.h"
#include "features/shared/download_rules.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kvt {

DownloadListModel::DownloadListModel(QObject* parent) : QAbstractListModel(parent) {
    m_figuresTimer.setSingleShot(true);
    connect(&m_figuresTimer, &QTimer::timeout, this, &DownloadListModel::showHeldFigures);
}

void DownloadListModel::setManager(DownloadManager* manager) {
    if (m_manager == manager)
        return;
    for (const auto& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_manager = manager;
    if (manager) {
        m_connections = {
            connect(manager, &DownloadManager::itemChanged, this,
                    &DownloadListModel::onItemChanged),
            connect(manager, &DownloadManager::itemInserted, this,
                    &DownloadListModel::onItemInserted),
            connect(manager, &DownloadManager::itemsRemoved, this,
                    &DownloadListModel::onItemsRemoved),
            connect(manager, &DownloadManager::itemMoved, this, &DownloadListModel::onItemMoved),
            connect(manager, &DownloadManager::listReset, this, &DownloadListModel::reload),
            connect(manager, &QObject::destroyed, this,
                    [this] {
                        beginResetModel();
                        m_rows.clear();
                        m_shown.clear();
                        m_rowHint.clear();
                        m_held.clear();
                        endResetModel();
                    }),
        };
    }
    reload();
    emit managerChanged();
}

DownloadListModel::Shown DownloadListModel::read(const DownloadItem& item) {
    Shown shown;
    shown.fileName = item.fileName();
    shown.status = item.status();
    shown.error = readableError(item.errorText());
    shown.savedPath = item.savedPathText();
    shown.receivedBytes = item.receivedBytes();
    // In thousandths: no bar is wider than a thousand pixels, and a change too small to move it
    // draws nothing.
    const double progress = item.progressValue();
    shown.progress = progress < 0 ? progress : std::floor(progress * 1000) / 1000;
    shown.progressText = progressText(item);
    shown.sizeText = sizeLabel(item);
    shown.speedText = speedText(item);
    shown.timeLeftText = timeLeftText(item);
    shown.canStart = rules::canStart(item);
    shown.canPause = rules::canPause(item);
    shown.canStop = rules::canStop(item);
    shown.canOpenLocation = rules::canOpenLocation(item);
    shown.shownState = int(shownState(item));
    shown.speedLimitText = speedLimitText(item);
    return shown;
}

void DownloadListModel::reload() {
    beginResetModel();
    m_rows = m_manager ? m_manager->items() : QList<DownloadItem*>();
    m_shown.clear();
    m_shown.reserve(m_rows.size());
    for (const DownloadItem* item : std::as_const(m_rows))
        m_shown.append(read(*item));
    m_rowHint.clear();
    m_held.clear();
    endResetModel();
}

int DownloadListModel::rowOf(const DownloadItem* item) {
    // Rows move only when downloads before them are removed or the user moves them, so the
    // hint is mostly right and a removal costs no re-indexing of the rows after it.
    const int hint = m_rowHint.value(item, -1);
    if (hint >= 0 && hint < m_rows.size() && m_rows[hint] == item)
        return hint;
    const int row = static_cast<int>(m_rows.indexOf(item));
    if (row >= 0)
        m_rowHint.insert(item, row);
    return row;
}

void DownloadListModel::onItemInserted(int index) {
    const QList<DownloadItem*> items = m_manager->items();
    if (index < 0 || index >= items.size() || index > m_rows.size()) {
        reload(); // out of step: start over rather than show a wrong row
        return;
    }
    DownloadItem* item = items[index];
    beginInsertRows({}, index, index);
    m_rows.insert(index, item);
    m_shown.insert(index, read(*item));
    endInsertRows();
}

void DownloadListModel::onItemsRemoved(int first, int last) {
    if (first < 0 || last < first || last >= m_rows.size()) {
        reload();
        return;
    }
    beginRemoveRows({}, first, last);
    for (int row = first; row <= last; ++row) {
        m_rowHint.remove(m_rows[row]);
        m_held.remove(m_rows[row]);
    }
    m_rows.remove(first, last - first + 1);
    m_shown.remove(first, last - first + 1);
    endRemoveRows();
}

void DownloadListModel::onItemMoved(int from, int to) {
    if (from < 0 || to < 0 || from >= m_rows.size() || to >= m_rows.size() || from == to) {
        reload();
        return;
    }
    // Qt names the place before which the row goes, counted before it leaves.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    m_rows.move(from, to);
    m_shown.move(from, to);
    endMoveRows();
}

void DownloadListModel::onItemChanged(DownloadItem* item) {
    const int row = rowOf(item);
    if (row < 0)
        return;
    Shown now = read(*item);
    const Shown& before = m_shown[row];
    const bool stateChanged =
        before.fileName != now.fileName || before.status != now.status ||
        before.error != now.error || before.savedPath != now.savedPath ||
        before.canStart != now.canStart || before.canPause != now.canPause ||
        before.canStop != now.canStop || before.canOpenLocation != now.canOpenLocation ||
        before.shownState != now.shownState || before.speedLimitText != now.speedLimitText;
    if (stateChanged) {
        // Shown at once, with the figures that go with it.
        m_held.remove(item);
        show(row, std::move(now));
        return;
    }
    if (before.receivedBytes == now.receivedBytes && before.progress == now.progress &&
        before.progressText == now.progressText && before.sizeText == now.sizeText &&
        before.speedText == now.speedText && before.timeLeftText == now.timeLeftText)
        return;
    m_held.insert(item);
    if (m_figuresTimer.isActive())
        return;
    // The first change after a quiet while shows at the end of this turn of the event loop (with
    // the other downloads the same tick changed), later ones once the interval has passed.
    const auto since = m_lastFigures.isValid() ? std::chrono::milliseconds(m_lastFigures.elapsed())
                                               : figuresInterval;
    m_figuresTimer.start(std::max(figuresInterval - since, std::chrono::milliseconds(0)));
}

void DownloadListModel::showHeldFigures() {
    m_lastFigures.start();
    const QSet<const DownloadItem*> held = std::exchange(m_held, {});
    for (const DownloadItem* item : held) {
        // A download removed meanwhile is no longer among the rows.
        const int row = rowOf(item);
        if (row >= 0)
            show(row, read(*m_rows[row]));
    }
}

void DownloadListModel::show(int row, Shown now) {
    Shown& before = m_shown[row];
    QList<int> roles;
    const auto check = [&roles](const auto& a, const auto& b, int role) {
        if (a != b)
            roles.append(role);
    };
    check(before.fileName, now.fileName, FileNameRole);
    check(before.status, now.status, StatusRole);
    check(before.error, now.error, ErrorRole);
    check(before.savedPath, now.savedPath, SavedPathRole);
    check(before.receivedBytes, now.receivedBytes, ReceivedBytesRole);
    check(before.progress, now.progress, ProgressRole);
    check(before.progressText, now.progressText, ProgressTextRole);
    check(before.sizeText, now.sizeText, SizeTextRole);
    check(before.speedText, now.speedText, SpeedTextRole);
    check(before.timeLeftText, now.timeLeftText, TimeLeftTextRole);
    check(before.canStart, now.canStart, CanStartRole);
    check(before.canPause, now.canPause, CanPauseRole);
    check(before.canStop, now.canStop, CanStopRole);
    check(before.canOpenLocation, now.canOpenLocation, CanOpenLocationRole);
    check(before.shownState, now.shownState, ShownStateRole);
    check(before.speedLimitText, now.speedLimitText, SpeedLimitTextRole);
    if (roles.isEmpty())
        return;
    before = std::move(now);
    const QModelIndex at = index(row);
    emit dataChanged(at, at, roles);
}

int DownloadListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

DownloadItem* DownloadListModel::itemAt(int row) const {
    return row >= 0 && row < m_rows.size() ? m_rows[row] : nullptr;
}

QVariant DownloadListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    DownloadItem* item = m_rows[index.row()];
    const Shown& shown = m_shown[index.row()];
    switch (role) {
    case ItemRole:
        return QVariant::fromValue(item);
    case IdRole:
        return item->id();
    case FileNameRole:
    case Qt::DisplayRole:
        return shown.fileName;
    case UrlRole:
        return item->url();
    case StatusRole:
        return QVariant::fromValue(static_cast<int>(shown.status));
    case ErrorRole:
        return shown.error;
    case SavedPathRole:
        return shown.savedPath;
    case ReceivedBytesRole:
        return shown.receivedBytes;
    case ProgressRole:
        return shown.progress;
    case ProgressTextRole:
        return shown.progressText;
    case SizeTextRole:
        return shown.sizeText;
    case SpeedTextRole:
        return shown.speedText;
    case TimeLeftTextRole:
        return shown.timeLeftText;
    case CanStartRole:
        return shown.canStart;
    case CanPauseRole:
        return shown.canPause;
    case CanStopRole:
        return shown.canStop;
    case CanOpenLocationRole:
        return shown.canOpenLocation;
    case ShownStateRole:
        return shown.shownState;
    case SpeedLimitTextRole:
        return shown.speedLimitText;
    default:
        return {};
    }
}

QHash<int, QByteArray> DownloadListModel::roleNames() const {
    return {
        {ItemRole, "item"},
        {IdRole, "downloadId"},
        {FileNameRole, "fileName"},
        {UrlRole, "url"},
        {StatusRole, "status"},
        {ErrorRole, "error"},
        {SavedPathRole, "savedPath"},
        {ReceivedBytesRole, "receivedBytes"},
        {ProgressRole, "progress"},
        {ProgressTextRole, "progressText"},
        {SizeTextRole, "sizeText"},
        {SpeedTextRole, "speedText"},
        {TimeLeftTextRole, "timeLeftText"},
        {CanStartRole, "canStart"},
        {CanPauseRole, "canPause"},
        {CanStopRole, "canStop"},
        {CanOpenLocationRole, "canOpenLocation"},
        {ShownStateRole, "shownState"},
        {SpeedLimitTextRole, "speedLimitText"},
    };
}

// --- Section and search ---------------------------------------------------------------------

DownloadListFilter::DownloadListFilter(QObject* parent) : QSortFilterProxyModel(parent) {
    // A changed row is filtered and placed again at once: a new state may take it out of its
    // section, a new file name out of the search or to another place in the order.
    setDynamicSortFilter(true);
    // "a" beside "A".
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    setSortRole(DownloadListModel::IdRole);
    sort(0, Qt::AscendingOrder);
}

namespace {

const QStringList sortColumns = {QStringLiteral("name"),     QStringLiteral("size"),
                                 QStringLiteral("progress"), QStringLiteral("status"),
                                 QStringLiteral("added"),    QStringLiteral("speed"),
                                 QStringLiteral("timeleft")};

// The size a download is known by: its total, or what arrived while the total is unknown.
qint64 sizeOf(const DownloadItem& item) {
    return item.totalBytes() > 0 ? item.totalBytes() : std::max<qint64>(item.receivedBytes(), 0);
}

// Names as a person orders them: "file 2" before "file 10", case ignored, letters by the
// collator; a tie in that reading is broken by the exact text, so the order is total.
int compareNames(const QCollator& collator, const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Leading zeros aside, the longer run is the larger number.
            QStringView x = QStringView(a).mid(i, ei - i), y = QStringView(b).mid(j, ej - j);
            while (x.size() > 1 && x.front() == QLatin1Char('0'))
                x = x.mid(1);
            while (y.size() > 1 && y.front() == QLatin1Char('0'))
                y = y.mid(1);
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (const int c = x.compare(y); c != 0)
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        qsizetype ei = i, ej = j;
        while (ei < a.size() && !a[ei].isDigit())
            ++ei;
        while (ej < b.size() && !b[ej].isDigit())
            ++ej;
        const int c =
            collator.compare(QStringView(a).mid(i, ei - i), QStringView(b).mid(j, ej - j));
        if (c != 0)
            return c < 0 ? -1 : 1;
        i = ei;
        j = ej;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return 0;
}

} // namespace

void DownloadListFilter::setSettings(SettingsStore* settings) {
    if (m_settings == settings)
        return;
    disconnect(m_settingsConnection);
    m_settings = settings;
    if (settings) {
        m_settingsConnection = connect(settings, &SettingsStore::changed, this,
                                       [this] { apply(m_settings->listSort()); });
        apply(settings->listSort());
    }
    emit settingsChanged();
}

QString DownloadListFilter::order() const {
    return m_sortColumn + (m_descending ? QStringLiteral("_desc") : QStringLiteral("_asc"));
}

bool DownloadListFilter::apply(const QString& order) {
    const qsizetype split = order.lastIndexOf(QLatin1Char('_'));
    const QString column = order.left(split);
    const QStringView direction = QStringView(order).mid(split + 1);
    if (split <= 0 || !sortColumns.contains(column) ||
        (direction != QLatin1String("asc") && direction != QLatin1String("desc")))
        return false;
    const bool descending = direction == QLatin1String("desc");
    if (column == m_sortColumn && descending == m_descending)
        return true;
    m_sortColumn = column;
    m_descending = descending;
    // A row is placed again when the role its column is read from changes, not on every tick.
    static const QHash<QString, int> roles = {
        {QStringLiteral("name"), DownloadListModel::FileNameRole},
        {QStringLiteral("size"), DownloadListModel::SizeTextRole},
        {QStringLiteral("progress"), DownloadListModel::ProgressRole},
        {QStringLiteral("status"), DownloadListModel::StatusRole},
        {QStringLiteral("added"), DownloadListModel::IdRole},
        {QStringLiteral("speed"), DownloadListModel::SpeedTextRole},
        {QStringLiteral("timeleft"), DownloadListModel::TimeLeftTextRole},
    };
    setSortRole(roles.value(column));
    // Rows are always sorted ascending; lessThan turns the comparison for a descending order, so
    // that equal rows keep the order they were added in either way.
    invalidate();
    emit orderChanged();
    return true;
}

void DownloadListFilter::setOrder(const QString& order) {
    if (!apply(order))
        return;
    if (m_settings)
        m_settings->setListSort(this->order());
}

void DownloadListFilter::sortBy(const QString& column) {
    if (!sortColumns.contains(column))
        return;
    bool descending = column == QLatin1String("added");
    if (column == m_sortColumn)
        descending = !m_descending;
    setOrder(column + (descending ? QStringLiteral("_desc") : QStringLiteral("_asc")));
}

bool DownloadListFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const auto* source = qobject_cast<const DownloadListModel*>(sourceModel());
    const DownloadItem* a = source ? source->itemAt(left.row()) : nullptr;
    const DownloadItem* b = source ? source->itemAt(right.row()) : nullptr;
    if (!a || !b || m_section == Queued)
        return left.row() < right.row();
    int order = 0; // below 0 when a comes first in the ascending order
    if (m_sortColumn == QLatin1String("name")) {
        order = compareNames(m_collator, a->fileName(), b->fileName());
    } else if (m_sortColumn == QLatin1String("size")) {
        const qint64 x = sizeOf(*a), y = sizeOf(*b);
        order = x < y ? -1 : x > y ? 1 : 0;
    } else if (m_sortColumn == QLatin1String("progress")) {
        // An unknown progress (-1) comes before none at all.
        const double x = a->progressValue(), y = b->progressValue();
        order = x < y ? -1 : x > y ? 1 : 0;
    } else if (m_sortColumn == QLatin1String("speed")) {
        // Only a running download has a speed; the others read "--", below any speed.
        const auto speedOf = [](const DownloadItem& item) {
            return item.status() == Status::Downloading ? item.speedBytesPerSecond() : -1.0;
        };
        const double x = speedOf(*a), y = speedOf(*b);
        order = x < y ? -1 : x > y ? 1 : 0;
    } else if (m_sortColumn == QLatin1String("timeleft")) {
        // An unknown time left ("--") comes after every known one.
        const qint64 x = a->timeLeftSeconds(), y = b->timeLeftSeconds();
        if ((x < 0) != (y < 0))
            order = x < 0 ? 1 : -1;
        else
            order = x < y ? -1 : x > y ? 1 : 0;
    } else if (m_sortColumn == QLatin1String("status")) {
        // As the states read in the list.
        order = m_collator.compare(stateLabel(*a), stateLabel(*b));
    }
    if (order == 0) {
        // The order they were added in, which is also the "added" order itself.
        order = left.row() < right.row() ? -1 : left.row() > right.row() ? 1 : 0;
        if (m_sortColumn != QLatin1String("added"))
            return order < 0;
    }
    return m_descending ? order > 0 : order < 0;
}

void DownloadListFilter::setSection(int section) {
    if (m_section == section)
        return;
    const bool queueOrder = m_section == Queued || section == Queued;
    m_section = section;
    // The queued section has an order of its own.
    if (queueOrder)
        invalidate();
    else
        invalidateFilter();
    emit sectionChanged();
}

void DownloadListFilter::setSearchText(const QString& text) {
    if (m_searchText == text)
        return;
    m_searchText = text;
    invalidateFilter();
    emit searchTextChanged();
}

bool DownloadListFilter::accepts(const DownloadItem& item, int section, const QString& searchText) {
    const Status status = item.status();
    switch (section) {
    case Downloading:
        if (status != Status::Downloading)
            return false;
        break;
    case Completed:
        if (status != Status::Completed)
            return false;
        break;
    case Paused:
        // A web page's request never started: it is not a paused download.
        if (status != Status::Paused || item.askedBy())
            return false;
        break;
    case Failed:
        if (status != Status::Failed)
            return false;
        break;
    case Queued:
        // Waiting to start: for a free place, to try again, or not started yet.
        if (status != Status::Queued || item.askedBy())
            return false;
        break;
    case Games:
    case Documents:
    case Movies:
    case Music:
    case Others:
        if (int(fileCategory(item.fileName())) != section - Games)
            return false;
        break;
    default:
        break;
    }
    const QString needle = searchText.trimmed();
    return needle.isEmpty() || item.fileName().contains(needle, Qt::CaseInsensitive) ||
           item.url().contains(needle, Qt::CaseInsensitive);
}

bool DownloadListFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (sourceParent.isValid())
        return false;
    const auto* source = qobject_cast<const DownloadListModel*>(sourceModel());
    const DownloadItem* item = source ? source->itemAt(sourceRow) : nullptr;
    return item && accepts(*item, m_section, m_searchText);
}

DownloadItem* DownloadListFilter::itemAt(int row) const {
    const auto* source = qobject_cast<const DownloadListModel*>(sourceModel());
    if (!source || row < 0 || row >= rowCount())
        return nullptr;
    return source->itemAt(mapToSource(index(row, 0)).row());
}

} // namespace kvt
