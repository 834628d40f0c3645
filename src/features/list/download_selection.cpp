/*
 * Keeps, by id, which downloads are ticked, which one has the focus and where a range starts, over
 * the rows a model shows, and runs commands on the ticked ones. m_visible mirrors the model's
 * rows: refresh rebuilds it, drops ids no longer shown, recounts the ticked rows, finds the
 * focused download and announces. Rows added to or removed from the list's own filter are applied
 * in place, and the announcements of one event-loop pass are merged into one. Other structural
 * signals rebuild everything. The bulk commands go through the manager and check each download
 * against the download rules first.
 */
#include "features/list/download_selection.h"

#include "core/util/format.h"
#include "features/list/download_list_model.h"
#include "features/shared/download_rules.h"

#include <QAbstractItemModel>
#include <QDesktopServices>
#include <QUrl>

namespace kvt {

namespace {

// Objects that are not downloads are dropped, so a list from QML yields only the DownloadItems in
// it.
DownloadSelection::Items fromObjects(const QList<QObject*>& objects) {
    DownloadSelection::Items items;
    items.reserve(objects.size());
    for (QObject* object : objects) {
        if (auto* item = qobject_cast<DownloadItem*>(object))
            items.append(item);
    }
    return items;
}

QList<QObject*> toObjects(const DownloadSelection::Items& items) {
    QList<QObject*> objects;
    objects.reserve(items.size());
    for (DownloadItem* item : items)
        objects.append(item);
    return objects;
}

} // namespace

DownloadSelection::DownloadSelection(QObject* parent) : QObject(parent) {}

void DownloadSelection::setManager(DownloadManager* manager) {
    if (m_manager == manager)
        return;
    m_manager = manager;
    emit managerChanged();
}

void DownloadSelection::setModel(QAbstractItemModel* model) {
    if (m_model == model)
        return;
    // The old model's connections are cut first, so a replaced model no longer drives refresh.
    for (const auto& connection : std::as_const(m_modelConnections))
        disconnect(connection);
    m_modelConnections.clear();
    m_model = model;
    if (model) {
        // Moves, resets, layout changes and the model's end can shift rows anywhere, so they
        // rebuild everything.
        const auto structural = [this] { refresh(); };
        m_modelConnections = {
            connect(model, &QAbstractItemModel::rowsInserted, this,
                    &DownloadSelection::onRowsInserted),
            connect(model, &QAbstractItemModel::rowsRemoved, this,
                    &DownloadSelection::onRowsRemoved),
            connect(model, &QAbstractItemModel::rowsMoved, this, structural),
            connect(model, &QAbstractItemModel::modelReset, this, structural),
            connect(model, &QAbstractItemModel::layoutChanged, this, structural),
            connect(model, &QAbstractItemModel::dataChanged, this,
                    &DownloadSelection::onRowsChanged),
            connect(model, &QObject::destroyed, this, structural),
        };
        // A new section or search replaces what is shown in one step: it is announced at once,
        // for whoever reads right after setting it.
        if (auto* filter = qobject_cast<DownloadListFilter*>(model)) {
            // If an announcement is still queued from the row signals, it goes out here; the
            // queued call later finds m_announceQueued cleared and does nothing.
            const auto settled = [this] {
                if (m_announceQueued)
                    announce();
            };
            m_modelConnections.append(
                connect(filter, &DownloadListFilter::sectionChanged, this, settled));
            m_modelConnections.append(
                connect(filter, &DownloadListFilter::searchTextChanged, this, settled));
        }
    }
    refresh();
    emit modelChanged();
}

// A QSet has no order, so the ids are sorted to give the same list for the same set.
QStringList DownloadSelection::selectedIds() const {
    QStringList ids(m_selectedIds.begin(), m_selectedIds.end());
    ids.sort();
    return ids;
}

// --- Selection operations ------------------------------------------------------------------

void DownloadSelection::toggle(DownloadItem* item, bool value) {
    if (!item)
        return;
    if (value)
        m_selectedIds.insert(item->id());
    else
        m_selectedIds.remove(item->id());
    // refresh prunes ids that are not among the shown rows, so ticking a download that is not
    // shown does not last.
    refresh();
}

// Every id is set or cleared before a single refresh, so the whole change is announced once.
void DownloadSelection::toggleAll(const Items& items, bool value) {
    for (const DownloadItem* item : items) {
        if (value)
            m_selectedIds.insert(item->id());
        else
            m_selectedIds.remove(item->id());
    }
    refresh();
}

void DownloadSelection::toggleAll(const QList<QObject*>& items, bool value) {
    toggleAll(fromObjects(items), value);
}

void DownloadSelection::focus(DownloadItem* item) {
    if (!item)
        return;
    m_focusedId = item->id();
    // The anchor moves with the focus, so a following range starts from here.
    m_anchorId = item->id();
    refresh();
}

void DownloadSelection::tickAlso(DownloadItem* item) {
    if (!item)
        return;
    // When nothing shown is ticked yet, the focused row is ticked first, so ticking another row
    // after a plain focus leaves both ticked.
    if (m_selectedVisibleCount == 0 && m_focusedItem && m_focusedItem != item)
        m_selectedIds.insert(m_focusedItem->id());
    // remove reports whether the id was there; when it was not, it is inserted, so this flips the
    // row's tick.
    if (!m_selectedIds.remove(item->id()))
        m_selectedIds.insert(item->id());
    m_focusedId = item->id();
    m_anchorId = item->id();
    refresh();
}

// Replaces the selection with the rows from the anchor to the clicked row. The start is the
// anchor's row, else the focused row, else the clicked row itself. Example: anchor on row 2, click
// on row 5 ticks rows 2 to 5; the anchor stays, so a click on row 0 then ticks rows 0 to 2.
void DownloadSelection::tickRange(DownloadItem* item) {
    const int to = rowOf(item);
    if (to < 0)
        return;
    int from = -1;
    // A null anchor skips the search altogether.
    for (int row = 0; row < m_visible.size() && !m_anchorId.isNull(); ++row) {
        if (m_visible[row]->id() == m_anchorId)
            from = row;
    }
    if (from < 0)
        from = rowOf(m_focusedItem);
    if (from < 0)
        from = to;
    m_selectedIds.clear();
    for (int row = std::min(from, to); row <= std::max(from, to); ++row)
        m_selectedIds.insert(m_visible[row]->id());
    m_focusedId = item->id();
    // With no anchor, the start row becomes it, so later ranges grow from the same place.
    if (m_anchorId.isNull())
        m_anchorId = m_visible[from]->id();
    refresh();
}

void DownloadSelection::clearSelection() {
    m_selectedIds.clear();
    refresh();
}

// Keeps only the ids among the given rows and clears a focus or anchor that left them, so a
// download that comes back into view returns unticked and unfocused.
void DownloadSelection::prune(const Items& items) {
    QSet<QString> shown;
    shown.reserve(items.size());
    for (const DownloadItem* item : items)
        shown.insert(item->id());
    for (auto it = m_selectedIds.begin(); it != m_selectedIds.end();) {
        if (shown.contains(*it))
            ++it;
        else
            it = m_selectedIds.erase(it);
    }
    if (!m_focusedId.isNull() && !shown.contains(m_focusedId))
        m_focusedId = QString();
    if (!m_anchorId.isNull() && !shown.contains(m_anchorId))
        m_anchorId = QString();
}

// Gives the ticked downloads in the manager's order, not the list's; empty without a manager.
DownloadSelection::Items DownloadSelection::selectedItems() const {
    Items selected;
    if (!m_manager)
        return selected;
    for (DownloadItem* item : m_manager->items()) {
        if (m_selectedIds.contains(item->id()))
            selected.append(item);
    }
    return selected;
}

// The focused download if it is among the rows; otherwise the one ticked row; none when none or
// several are ticked.
DownloadItem* DownloadSelection::focused(const Items& items) const {
    if (!m_focusedId.isNull()) {
        for (DownloadItem* item : items) {
            if (item->id() == m_focusedId)
                return item;
        }
    }
    DownloadItem* only = nullptr;
    for (DownloadItem* item : items) {
        if (!m_selectedIds.contains(item->id()))
            continue;
        if (only)
            return nullptr; // more than one ticked
        only = item;
    }
    return only;
}

// --- What the list shows -------------------------------------------------------------------

DownloadSelection::Items DownloadSelection::visibleItems() const {
    Items items;
    if (!m_model)
        return items;
    // Over the list's filter the downloads are read with itemAt; any other model is read through
    // its role named "item", and rows without a download are skipped. Without such a role, key
    // gives -1 and every row is skipped.
    if (const auto* filter = qobject_cast<const DownloadListFilter*>(m_model.data())) {
        const int rows = filter->rowCount();
        items.reserve(rows);
        for (int row = 0; row < rows; ++row)
            items.append(filter->itemAt(row));
        return items;
    }
    const int role = m_model->roleNames().key("item", -1);
    const int rows = m_model->rowCount();
    items.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        if (auto* item = m_model->index(row, 0).data(role).value<DownloadItem*>())
            items.append(item);
    }
    return items;
}

DownloadSelection::Items DownloadSelection::selectedVisible() const {
    Items selected;
    for (DownloadItem* item : m_visible) {
        if (m_selectedIds.contains(item->id()))
            selected.append(item);
    }
    return selected;
}

QList<QObject*> DownloadSelection::visibleItemObjects() const {
    return toObjects(m_visible);
}

QList<QObject*> DownloadSelection::selectedVisibleObjects() const {
    return toObjects(selectedVisible());
}

bool DownloadSelection::allSelected() const {
    // An empty list counts as all selected, 0 being equal to 0.
    return m_selectedVisibleCount == m_visible.size();
}

bool DownloadSelection::partiallySelected() const {
    return m_selectedVisibleCount > 0 && !allSelected();
}

// Sums the received bytes of the ticked rows shown, not their full sizes.
qint64 DownloadSelection::selectedBytes() const {
    qint64 total = 0;
    for (const DownloadItem* item : m_visible) {
        if (m_selectedIds.contains(item->id()))
            total += item->receivedBytes();
    }
    return total;
}

QString DownloadSelection::selectedBytesText() const {
    return formatBytes(selectedBytes());
}

// The order matters: prune needs the new rows, and focused needs the pruned ids.
void DownloadSelection::refresh() {
    m_visible = visibleItems();
    prune(m_visible);
    m_selectedVisibleCount = 0;
    for (const DownloadItem* item : std::as_const(m_visible)) {
        if (m_selectedIds.contains(item->id()))
            ++m_selectedVisibleCount;
    }
    m_focusedItem = focused(m_visible);
    announce();
}

void DownloadSelection::announce() {
    // The flag is cleared first, so a queued call still pending becomes a no-op; the revision
    // grows by one with each announcement.
    m_announceQueued = false;
    ++m_revision;
    emit selectionChanged();
    emit selectedBytesChanged();
}

// Several row changes in one pass share one queued announcement; the flag is checked again when it
// runs, as announce may already have gone out.
void DownloadSelection::announceLater() {
    if (m_announceQueued)
        return;
    m_announceQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_announceQueued)
                announce();
        },
        Qt::QueuedConnection);
}

// Example: 10 rows shown and 3 inserted, with the filter now at 13 rows, can be applied in place;
// 10 shown and 2 removed need 8. Any other count means the rows changed in ways the signal did not
// name.
bool DownloadSelection::mirrorsModel(int changedRows) const {
    // Row by row only over the list's own filter, and only while the rows shown before the
    // change plus those it names add up to the filter's rows now.
    return qobject_cast<const DownloadListFilter*>(m_model.data()) &&
           m_visible.size() + changedRows == m_model->rowCount();
}

void DownloadSelection::onRowsInserted(const QModelIndex& parent, int first, int last) {
    const auto* filter = qobject_cast<const DownloadListFilter*>(m_model.data());
    // A child row, another model, a position outside the shown rows or counts that do not add up
    // make a full rebuild.
    if (parent.isValid() || !filter || first < 0 || first > m_visible.size() ||
        !mirrorsModel(last - first + 1)) {
        refresh();
        return;
    }
    // A download that comes into view was pruned when it left, so neither the selection nor the
    // focus changes: only what is shown does.
    Items added;
    added.reserve(last - first + 1);
    for (int row = first; row <= last; ++row)
        added.append(filter->itemAt(row));
    // Opens a gap of null entries at first and fills it with the new downloads, keeping m_visible
    // in the filter's row order.
    m_visible.insert(first, added.size(), nullptr);
    std::copy(added.cbegin(), added.cend(), m_visible.begin() + first);
    announceLater();
}

// Ticked downloads that leave view are unticked and counted down, and a focus or anchor on them is
// cleared.
void DownloadSelection::onRowsRemoved(const QModelIndex& parent, int first, int last) {
    const int count = last - first + 1;
    if (parent.isValid() || first < 0 || last >= m_visible.size() || !mirrorsModel(-count)) {
        refresh();
        return;
    }
    bool touched = false;
    for (int row = first; row <= last; ++row) {
        const QString& id = m_visible.at(row)->id();
        if (m_selectedIds.remove(id)) {
            --m_selectedVisibleCount;
            touched = true;
        }
        if (id == m_focusedId) {
            m_focusedId = QString();
            touched = true;
        }
        if (id == m_anchorId)
            m_anchorId = QString();
    }
    m_visible.remove(first, count);
    // The focused download is looked up again only if a tick or the focus went away; the anchor
    // plays no part in it.
    if (touched)
        m_focusedItem = focused(m_visible);
    announceLater();
}

// Only the byte total can follow from changed data, so nothing is done when nothing is ticked. An
// empty roles list means any role may have changed. The first ticked row in the range emits
// selectedBytesChanged once; the selection itself is not announced.
void DownloadSelection::onRowsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                      const QList<int>& roles) {
    if (m_selectedIds.isEmpty() || !m_model)
        return;
    if (!roles.isEmpty() && !roles.contains(DownloadListModel::ReceivedBytesRole))
        return;
    const int role = m_model->roleNames().key("item", -1);
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const auto* item = m_model->index(row, 0).data(role).value<DownloadItem*>();
        if (item && m_selectedIds.contains(item->id())) {
            emit selectedBytesChanged();
            return;
        }
    }
}

// --- Bulk operations -----------------------------------------------------------------------

void DownloadSelection::startSelected() {
    if (!m_manager)
        return;
    // A web page's request among the ticked rows keeps waiting: the user answers it on its
    // own, as "Start all" leaves it too.
    for (DownloadItem* item : selectedItems()) {
        if (rules::startsWithStartAll(*item))
            m_manager->start(item);
    }
}

void DownloadSelection::pauseSelected() {
    if (!m_manager)
        return;
    // Downloads that cannot pause now are skipped.
    for (DownloadItem* item : selectedItems()) {
        if (rules::canPause(*item))
            m_manager->pause(item);
    }
}

void DownloadSelection::stopSelected() {
    if (!m_manager)
        return;
    // Downloads that cannot stop now are skipped.
    for (DownloadItem* item : selectedItems()) {
        if (rules::canStop(*item))
            m_manager->stop(item);
    }
}

// Nothing is deleted here: the downloads are handed on in deleteRequested, and an empty list emits
// nothing.
void DownloadSelection::requestDelete(const Items& items) {
    if (items.isEmpty())
        return;
    emit deleteRequested(toObjects(items));
}

void DownloadSelection::requestDelete(const QList<QObject*>& items) {
    requestDelete(fromObjects(items));
}

// The ticked rows shown come first; with none, the focused download; with neither, nothing is
// asked.
void DownloadSelection::requestDeleteOfCurrent() {
    const Items ticked = selectedVisible();
    if (!ticked.isEmpty())
        requestDelete(ticked);
    else if (m_focusedItem)
        requestDelete(Items{m_focusedItem});
}

// A ticked download moves together with every ticked row shown, an unticked one alone. A how
// outside MoveToTop to MoveToBottom gives false, and the shown rows go to the manager with the
// downloads.
bool DownloadSelection::move(DownloadItem* item, int how) {
    if (!item)
        return false;
    if (m_selectedIds.contains(item->id()))
        return moveSelected(how);
    if (!m_manager || how < DownloadManager::MoveToTop || how > DownloadManager::MoveToBottom)
        return false;
    return m_manager->move({item}, DownloadManager::QueueMove(how), m_visible);
}

bool DownloadSelection::moveSelected(int how) {
    const Items ticked = selectedVisible();
    if (!m_manager || ticked.isEmpty() || how < DownloadManager::MoveToTop ||
        how > DownloadManager::MoveToBottom)
        return false;
    return m_manager->move(ticked, DownloadManager::QueueMove(how), m_visible);
}

// --- Keyboard and activation ---------------------------------------------------------

int DownloadSelection::rowOf(DownloadItem* item) const {
    return item ? static_cast<int>(m_visible.indexOf(item)) : -1;
}

// With no focused row, the focus goes to row 0 whatever delta is; otherwise it is clamped to the
// list. Example: on row 3 of 5, delta 4 gives row 4. Gives the new row, or -1 on an empty list;
// focus also moves the anchor.
int DownloadSelection::moveFocus(int delta) {
    if (m_visible.isEmpty())
        return -1;
    const int current = rowOf(m_focusedItem);
    const int last = static_cast<int>(m_visible.size()) - 1;
    const int row = current < 0 ? 0 : std::clamp(current + delta, 0, last);
    focus(m_visible[row]);
    return row;
}

void DownloadSelection::tickFocused() {
    // Flips the tick of the focused download, if there is one.
    DownloadItem* item = m_focusedItem;
    if (item)
        toggle(item, !m_selectedIds.contains(item->id()));
}

bool DownloadSelection::activate(DownloadItem* item) {
    if (!item)
        return false;
    // A completed download whose location can be opened opens its saved file with the desktop's
    // default, giving whether that worked; any other download is only focused, and the answer is
    // false.
    if (item->status() == Status::Completed && rules::canOpenLocation(*item))
        return QDesktopServices::openUrl(QUrl::fromLocalFile(*item->savedPath()));
    focus(item);
    return false;
}

} // namespace kvt
