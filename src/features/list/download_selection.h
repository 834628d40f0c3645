#pragma once

#include "core/downloads/download_manager.h"

#include <QAbstractItemModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace kvt {

class DownloadListFilter;

// The downloads the user ticked and the one last tapped, over the downloads a list shows. Every
// change of what the list shows prunes the selection and the focus to the downloads still shown,
// before anything reads them; pruned downloads are gone for good.
class DownloadSelection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kvt::DownloadManager* manager READ manager WRITE setManager NOTIFY managerChanged)
    // The shown downloads: a DownloadListFilter (or any model with the list's "item" role).
    Q_PROPERTY(QAbstractItemModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QStringList selectedIds READ selectedIds NOTIFY selectionChanged)
    Q_PROPERTY(QString focusedId READ focusedId NOTIFY selectionChanged)
    // Raised at every change of the selection or of what is shown, for bindings that ask
    // isSelected() per row.
    Q_PROPERTY(int revision READ revision NOTIFY selectionChanged)
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY selectionChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY selectionChanged)
    Q_PROPERTY(bool partiallySelected READ partiallySelected NOTIFY selectionChanged)
    Q_PROPERTY(kvt::DownloadItem* focusedItem READ focusedItem NOTIFY selectionChanged)
    // The bytes received by the shown selected downloads, for the selection summary.
    Q_PROPERTY(qint64 selectedBytes READ selectedBytes NOTIFY selectedBytesChanged)
    Q_PROPERTY(QString selectedBytesText READ selectedBytesText NOTIFY selectedBytesChanged)

public:
    using Items = QList<DownloadItem*>;

    explicit DownloadSelection(QObject* parent = nullptr);

    DownloadManager* manager() const { return m_manager; }
    void setManager(DownloadManager* manager);
    QAbstractItemModel* model() const { return m_model; }
    void setModel(QAbstractItemModel* model);

    QStringList selectedIds() const;
    const QSet<QString>& selectedIdSet() const { return m_selectedIds; }
    QString focusedId() const { return m_focusedId; }
    int revision() const { return m_revision; }

    // The selection operations.
    Q_INVOKABLE void toggle(kvt::DownloadItem* item, bool value);
    void toggleAll(const Items& items, bool value);
    // A plain click: highlights the download (the details show it) and makes it the anchor of
    // the next range.
    Q_INVOKABLE void focus(kvt::DownloadItem* item);
    // Ctrl+click: ticks or unticks the download, as in any desktop list. When nothing is ticked
    // yet, the highlighted download counts as selected and is ticked with it.
    Q_INVOKABLE void tickAlso(kvt::DownloadItem* item);
    // Shift+click: the ticks become the shown downloads from the anchor (the last plainly or
    // Ctrl-clicked one, else the highlighted one) to this one, both included.
    Q_INVOKABLE void tickRange(kvt::DownloadItem* item);
    Q_INVOKABLE void clearSelection();
    // Keeps only ids of the given downloads; changes nothing else and announces nothing.
    void prune(const Items& items);
    // The manager's downloads whose ids are selected, in the manager's order.
    Items selectedItems() const;
    // The focused download among the items; else the only selected one; else none.
    DownloadItem* focused(const Items& items) const;

    // The same for QML, which hands lists of objects.
    Q_INVOKABLE void toggleAll(const QList<QObject*>& items, bool value);

    // What the list shows, derived afresh from the model.
    Items visibleItems() const;
    Items selectedVisible() const;
    Q_INVOKABLE QList<QObject*> visibleItemObjects() const;
    Q_INVOKABLE QList<QObject*> selectedVisibleObjects() const;
    Q_INVOKABLE bool isSelected(const QString& id) const { return m_selectedIds.contains(id); }
    int visibleCount() const { return static_cast<int>(m_visible.size()); }
    int selectedCount() const { return m_selectedVisibleCount; }
    bool allSelected() const;
    bool partiallySelected() const;
    DownloadItem* focusedItem() const { return m_focusedItem; }
    qint64 selectedBytes() const;
    QString selectedBytesText() const;

    // Bulk operations on the selection, each acting on the downloads the rules let it act on.
    // None of them changes the selection.
    Q_INVOKABLE void startSelected();
    Q_INVOKABLE void pauseSelected();
    Q_INVOKABLE void stopSelected();
    // Hands a non-empty list on, once, through deleteRequested; an empty list does nothing.
    void requestDelete(const Items& items);
    Q_INVOKABLE void requestDelete(const QList<QObject*>& items);
    // The Delete key: the ticked shown downloads, or the highlighted one when none is ticked.
    Q_INVOKABLE void requestDeleteOfCurrent();

    // "Move to top", "Move up", "Move down", "Move to bottom" (a DownloadManager::QueueMove):
    // the ticked downloads when `item` is one of them, else `item` alone, counted among the
    // downloads shown (in the queued section, among the queue's). The focus stays on `item`.
    // Answers whether anything moved.
    Q_INVOKABLE bool move(kvt::DownloadItem* item, int how);
    // The same for the ticked shown downloads.
    Q_INVOKABLE bool moveSelected(int how);

    // Keyboard: moves the focus by `delta` shown rows (to the first row when none is focused)
    // and answers the focused row, or -1 when nothing is shown.
    Q_INVOKABLE int moveFocus(int delta);
    // Ticks the focused download, or unticks it when ticked.
    Q_INVOKABLE void tickFocused();
    // The shown row of a download, or -1.
    Q_INVOKABLE int rowOf(kvt::DownloadItem* item) const;
    // Double-click or Enter: a completed download's file opens in its default application;
    // any other download is focused. Answers whether a file was handed to the desktop.
    Q_INVOKABLE bool activate(kvt::DownloadItem* item);

signals:
    void managerChanged();
    void modelChanged();
    void selectionChanged();
    void selectedBytesChanged();
    void deleteRequested(const QList<QObject*>& items);

private:
    // Re-reads what is shown, prunes, and works out the derived values.
    void refresh();
    void announce();
    // Announces once at the end of this turn of the event loop, however many rows changed.
    void announceLater();
    // Keeps what is shown in step with the filter's rows as they come and go.
    void onRowsInserted(const QModelIndex& parent, int first, int last);
    void onRowsRemoved(const QModelIndex& parent, int first, int last);
    bool mirrorsModel(int changedRows) const;
    void onRowsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                       const QList<int>& roles);

    QPointer<DownloadManager> m_manager;
    QPointer<QAbstractItemModel> m_model;
    QList<QMetaObject::Connection> m_modelConnections;
    QSet<QString> m_selectedIds;
    QString m_focusedId;
    QString m_anchorId;
    int m_revision = 0;
    bool m_announceQueued = false;

    Items m_visible;
    int m_selectedVisibleCount = 0;
    QPointer<DownloadItem> m_focusedItem;
};

} // namespace kvt
