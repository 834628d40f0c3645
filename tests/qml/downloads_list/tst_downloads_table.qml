import QtQuick
import QtQuick.Controls
import QtTest
import Kvt.Shared
import Kvt.List
import Kvt.Theme
import KvtTest.Downloads

// The tests' own stage: a TestCase itself is never visible.
Item {
    id: root
    width: 1200
    height: 800
    // Where dialogs are drawn while open.
    readonly property Item overlay: Overlay.overlay

Item {
    id: stage
    anchors.fill: parent
}

TestCase {
    id: testCase
    name: "DownloadsTable"
    when: windowShown

    Component {
        id: tableComponent
        DownloadsTable {
            section: 0
            sectionLabel: "All Downloads"
            height: 700
        }
    }

    function makeTable(kind, width, section, label) {
        const table = createTemporaryObject(tableComponent, stage, {
            manager: ListFixture.manager(kind),
            width: width,
            section: section === undefined ? 0 : section,
            sectionLabel: label === undefined ? "All Downloads" : label
        });
        verify(table);
        return table;
    }

    function visibleChild(parent, name) {
        const child = findChild(parent, name);
        return child !== null && child.visible ? child : null;
    }

    function item(table, id) {
        return ListFixture.item(table.manager, id);
    }

    // Below 1,000 px the speed reads under the size instead of in a column of its own, so the
    // name keeps room at every width the table shows (a 1,100 px window beside the sidebar).
    function test_layoutThresholds_data() {
        return [
            { tag: "759 shows cards", width: 759, cards: true, timeLeft: false, speedColumn: false },
            { tag: "760 shows the table without time left", width: 760, cards: false, timeLeft: false, speedColumn: false },
            { tag: "899 still without time left", width: 899, cards: false, timeLeft: false, speedColumn: false },
            { tag: "900 shows time left", width: 900, cards: false, timeLeft: true, speedColumn: false },
            { tag: "1000 shows the speed column", width: 1000, cards: false, timeLeft: true, speedColumn: true },
        ];
    }
    function test_layoutThresholds(data) {
        const table = makeTable("mixed", data.width);
        compare(findChild(table, "cardLayout") !== null, data.cards);
        compare(findChild(table, "tableLayout") !== null, !data.cards);
        if (!data.cards) {
            compare(visibleChild(table, "timeLeftCaption") !== null, data.timeLeft);
            compare(visibleChild(table, "speedHeader") !== null, data.speedColumn);
            const view = findChild(table, "tableView");
            tryVerify(() => view.itemAtIndex(4) !== null);
            const row = view.itemAtIndex(0);
            compare(visibleChild(row, "timeLeftText") !== null, data.timeLeft);
            compare(visibleChild(row, "speedText") !== null, data.speedColumn);
            verify(findChild(row, "nameCell").width >= 190, findChild(row, "nameCell").width);
            // A running download's speed is shown in one place or the other.
            const running = Array.from({ length: view.count }, (_, i) => view.itemAtIndex(i))
                                 .find(r => r.downloadId === "dl-4");
            const expected = ListFixture.speedText(item(table, "dl-4"));
            const speed = visibleChild(running, data.speedColumn ? "speedText" : "speedUnderSize");
            if (data.speedColumn || expected !== "--") {
                verify(speed !== null);
                compare(speed.text, expected);
            } else {
                compare(speed, null); // no "--" under the size
            }
            // Every cell fits inside the table.
            const buttons = findChild(row, "rowActions");
            verify(buttons.mapToItem(table, buttons.width, 0).x <= table.width, buttons.mapToItem(table, buttons.width, 0).x);
        } else {
            tryVerify(() => findChild(table, "downloadCard") !== null);
            // Cards always show the time left.
            verify(visibleChild(findChild(table, "downloadCard"), "cardTimeLeft") !== null);
        }
    }

    function test_selectionSurvivesTheLayoutSwitch() {
        const table = makeTable("mixed", 1000);
        table.selection.toggle(item(table, "dl-1"), true);
        table.selection.focus(item(table, "dl-2"));
        table.width = 700;
        verify(findChild(table, "cardLayout") !== null);
        compare(table.selection.selectedIds, ["dl-1"]);
        compare(table.selection.focusedId, "dl-2");
        table.width = 1000;
        compare(table.selection.selectedIds, ["dl-1"]);
    }

    function test_selectionBarThresholds_data() {
        // The action bar spans the selection bar less its 12-unit margins while stacked.
        return [
            { tag: "action bar 419: icons only", width: 443, labels: false, oneLine: false },
            { tag: "action bar 420: labels", width: 444, labels: true, oneLine: false },
            { tag: "559: count above the buttons", width: 559, labels: true, oneLine: false },
            { tag: "560: one line", width: 560, labels: false, oneLine: true },
            { tag: "wide: one line with labels", width: 1000, labels: true, oneLine: true },
        ];
    }
    function test_selectionBarThresholds(data) {
        const table = makeTable("mixed", data.width);
        verify(visibleChild(table, "selectionBar") === null);
        table.selection.toggle(item(table, "dl-0"), true);
        table.selection.toggle(item(table, "dl-3"), true);
        const bar = visibleChild(table, "selectionBar");
        verify(bar);
        compare(findChild(bar, "selectedCountText").text, "2 selected");
        tryCompare(bar, "width", data.width);
        compare(bar.oneLine, data.oneLine);
        waitForItemPolished(bar);
        if (data.width < 560)
            tryCompare(bar.actionBar, "width", data.width - 24);
        tryCompare(bar.actionBar, "showLabels", data.labels);
        const group = findChild(bar, "countGroup");
        const sameLine = () => Math.abs(group.mapToItem(bar, 0, 0).y - bar.actionBar.mapToItem(bar, 0, 0).y) < 12;
        tryVerify(() => sameLine() === data.oneLine);
        // Clear empties the selection and hides the bar.
        mouseClick(findChild(bar, "clearSelectionButton"));
        compare(table.selection.selectedCount, 0);
        verify(visibleChild(table, "selectionBar") === null);
    }

    function test_emptyStates_data() {
        return [
            { tag: "no downloads in All Downloads", kind: "empty", section: 0, label: "All Downloads",
              title: "No downloads yet", message: "Paste a link and KVT will take care of the rest.", add: true, icon: "inbox" },
            { tag: "no downloads in Paused", kind: "empty", section: 3, label: "Paused",
              title: "No paused downloads", message: "Paused transfers can be resumed from this section.", add: false, icon: "inbox" },
            { tag: "no downloads in Downloading", kind: "empty", section: 1, label: "Downloading",
              title: "Nothing downloading right now", message: "Active transfers will appear here with live progress.", add: false, icon: "inbox" },
            { tag: "no downloads in Completed", kind: "empty", section: 2, label: "Completed",
              title: "No completed downloads", message: "Finished downloads will be listed in this section.", add: false, icon: "inbox" },
            { tag: "no downloads in Failed", kind: "empty", section: 4, label: "Failed",
              title: "No failed downloads", message: "Transfers that need attention will show up here.", add: false, icon: "inbox" },
            { tag: "downloads exist, none failed", kind: "completed", section: 4, label: "Failed",
              title: "Nothing in this view", message: "Pick another section in the sidebar to see your other downloads.", add: false, icon: "filter_alt_off" },
            { tag: "a search matching nothing", kind: "mixed", section: 0, label: "All Downloads", search: "  no such file ",
              title: "No downloads match \u201Cno such file\u201D", message: "Check the spelling, or clear the search to see every download here.", add: false, icon: "search_off" },
            { tag: "a search in an empty section", kind: "completed", section: 4, label: "Failed", search: "a",
              title: "No downloads match \u201Ca\u201D", message: "Check the spelling, or clear the search to see every download here.", add: false, icon: "search_off" },
            { tag: "a search with no downloads at all", kind: "empty", section: 0, label: "All Downloads", search: "a",
              title: "No downloads yet", message: "Paste a link and KVT will take care of the rest.", add: true, icon: "inbox" },
        ];
    }
    function test_emptyStates(data) {
        const table = makeTable(data.kind, 1000, data.section, data.label);
        if (data.search !== undefined)
            table.searchText = data.search;
        tryVerify(() => visibleChild(table, "emptyState") !== null);
        const empty = visibleChild(table, "emptyState");
        verify(empty);
        compare(findChild(empty, "emptyTitle").text, data.title);
        compare(findChild(empty, "emptyMessage").text, data.message);
        compare(findChild(empty, "emptyIcon").name, data.icon);
        compare(visibleChild(empty, "emptyAddButton") !== null, data.add);
        verify(visibleChild(table, "detailsPanel") === null);
        verify(visibleChild(table, "selectionBar") === null);
        if (data.add) {
            const spy = createTemporaryObject(spyComponent, testCase, { target: table, signalName: "addRequested" });
            mouseClick(findChild(empty, "emptyAddButton"));
            compare(spy.count, 1);
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function test_selectAllBox() {
        const table = makeTable("mixed", 1000);
        const box = findChild(table, "selectAllBox");
        // The header's captions are laid out beside the box before a click can reach it.
        waitForItemPolished(box.parent);
        compare(box.look, "empty");
        compare(box.tooltip, "Select all");
        table.selection.toggle(item(table, "dl-1"), true);
        compare(box.look, "partial");
        compare(box.tooltip, "Select all");
        mouseClick(box);
        compare(box.look, "checked");
        compare(box.tooltip, "Clear selection");
        compare(table.selection.selectedCount, 5);
        mouseClick(box);
        compare(box.look, "empty");
        compare(table.selection.selectedCount, 0);
    }

    function test_details_data() {
        return [
            { tag: "queued", id: "dl-0", downloaded: "0 B", remaining: "--", total: "--", spent: "0s",
              speed: "--", second: "http://127.0.0.1:9/files/dl-0.bin", red: false, openFolder: false },
            { tag: "running", id: "dl-4", downloaded: "64.0 KB", remaining: "192 KB", total: "256 KB",
              spent: null, speed: null, second: null, red: false, openFolder: false },
            { tag: "completed", id: "dl-2", downloaded: "2.0 KB", remaining: "0 B", total: "2.0 KB", spent: "0s",
              speed: "--", second: "http://files.example/done.zip", red: false, openFolder: true },
            { tag: "failed", id: "dl-3", downloaded: "100 B", remaining: "--", total: "--", spent: "0s",
              speed: "--", second: "Server returned HTTP 500", red: true, openFolder: false },
        ];
    }
    function test_details(data) {
        const table = makeTable("mixed", 1000);
        const panel = findChild(table, "detailsPanel");
        compare(findChild(panel, "placeholderText").text, "Click a download to see its details here.");
        const download = item(table, data.id);
        verify(download);
        table.selection.focus(download);
        const body = findChild(panel, "detailsBody");
        verify(body);
        compare(findChild(findChild(body, "statDownloaded"), "statValue").text, data.downloaded);
        compare(findChild(findChild(body, "statRemaining"), "statValue").text, data.remaining);
        compare(findChild(findChild(body, "statTotalSize"), "statValue").text, data.total);
        if (data.spent !== null)
            compare(findChild(findChild(body, "statTimeSpent"), "statValue").text, data.spent);
        compare(findChild(findChild(body, "statSpeed"), "statValue").text,
                data.speed !== null ? data.speed : ListFixture.speedText(download));
        const second = findChild(body, "detailsSecondLine");
        compare(second.text, data.second !== null ? data.second : download.url);
        compare(Qt.colorEqual(second.color, AppTheme.dark.dangerText), data.red);
        compare(visibleChild(body, "openFolderButton") !== null, data.openFolder);
        verify(panel.height <= 200);
    }

    function test_selectionSummaryAndSections() {
        const table = makeTable("mixed", 1000);
        table.selection.toggle(item(table, "dl-1"), true); // 1.0 MB received
        table.selection.toggle(item(table, "dl-2"), true); // 2.0 KB
        table.selection.toggle(item(table, "dl-3"), true); // 100 B
        const panel = findChild(table, "detailsPanel");
        compare(findChild(panel, "placeholderText").text,
                "3 downloads selected · 1.0 MB downloaded in total.");
        table.section = 2;
        compare(findChild(visibleChild(table, "selectionBar"), "selectedCountText").text, "1 selected");
        table.section = 0;
        compare(table.selection.selectedIds, ["dl-2"]);
    }

    function test_rowsAndKeys() {
        const table = makeTable("mixed", 1000);
        tryVerify(() => findChild(table, "tableRow") !== null);
        const deleted = createTemporaryObject(spyComponent, testCase, { target: table, signalName: "deleteRequested" });
        table.forceActiveFocus();
        keyClick(Qt.Key_Down);
        compare(table.selection.focusedId, "dl-0");
        keyClick(Qt.Key_Down);
        keyClick(Qt.Key_Space);
        compare(table.selection.selectedIds, ["dl-1"]);
        keyClick(Qt.Key_A, Qt.ControlModifier);
        compare(table.selection.selectedCount, 5);
        keyClick(Qt.Key_Delete);
        compare(deleted.count, 1);
        compare(deleted.signalArguments[0][0].length, 5);
        keyClick(Qt.Key_Escape);
        compare(table.selection.selectedCount, 0);
        compare(table.selection.focusedId, "dl-1");
    }

    // Tab enters the list as one stop and reaches the header's "Select all" box; the keys then
    // act on the highlighted row, drawn with a ring, never on a column header that had them.
    function test_keyboardReachesTheRows_data() {
        return [
            { tag: "table", width: 1000, row: "tableRow" },
            { tag: "cards", width: 700, row: "downloadCard" }
        ];
    }
    function test_keyboardReachesTheRows(data) {
        const table = makeTable("mixed", data.width);
        tryVerify(() => findChild(table, data.row) !== null);
        const deleted = createTemporaryObject(spyComponent, testCase, { target: table, signalName: "deleteRequested" });
        const stops = [];
        let view = null;
        for (let i = 0; i < 12 && view === null; ++i) {
            keyClick(Qt.Key_Tab);
            const focused = table.Window.activeFocusItem;
            stops.push(focused ? focused.objectName : "");
            // The view holds the focus, or the row it made current holds it for the view.
            for (let item = focused; item && view === null; item = item.parent) {
                if (item.objectName === "tableView" || item.objectName === "cardLayout")
                    view = item;
            }
        }
        verify(view !== null, JSON.stringify(stops));
        if (data.row === "tableRow")
            verify(stops.indexOf("selectAllBox") >= 0, JSON.stringify(stops));
        // Entering highlights the first row, with a ring.
        compare(table.selection.focusedId, "dl-0");
        const ringed = () => {
            const rows = [];
            for (let i = 0; i < view.count; ++i) {
                const row = view.itemAtIndex(i);
                if (row && row.keyFocus)
                    rows.push(i);
            }
            return rows;
        };
        compare(ringed(), [0]);
        keyClick(Qt.Key_Down);
        compare(table.selection.focusedId, "dl-1");
        compare(ringed(), [1]);
        // Space ticks the row and sorts nothing.
        const order = table.visibleModel.order;
        keyClick(Qt.Key_Space);
        compare(table.selection.selectedIds, ["dl-1"]);
        compare(table.visibleModel.order, order);
        keyClick(Qt.Key_Space);
        compare(table.selection.selectedIds, []);
        // Delete asks about the highlighted row.
        keyClick(Qt.Key_Delete);
        compare(deleted.count, 1);
        compare(deleted.signalArguments[0][0].map(it => it.id), ["dl-1"]);
        // Not while the cards' header box has them.
        if (data.row === "downloadCard") {
            findChild(table, "cardsSelectAllBox").forceActiveFocus(Qt.TabFocusReason);
            compare(ringed(), []);
            view.forceActiveFocus(Qt.TabFocusReason);
            compare(ringed(), [1]);
        }
        // The Menu key opens the row's menu for it.
        const menu = table.rowMenu;
        keyClick(Qt.Key_Menu);
        tryCompare(menu, "opened", true);
        compare(menu.item.id, "dl-1");
        menu.close();
        tryCompare(menu, "opened", false);
        tryCompare(menu, "visible", false); // its fading out still takes the clicks
        // The list has the keys again: the ring is back on the row.
        compare(ringed(), [1]);
        // With the keys on a column header (reached by Tab), a click on a row gives them back to
        // the list: Space ticks that row and sorts nothing.
        if (data.row === "tableRow") {
            findChild(table, "nameHeader").forceActiveFocus(Qt.TabFocusReason);
            const clicked = view.itemAtIndex(2);
            mouseClick(clicked, 200, 20);
            verify(view.activeFocus);
            keyClick(Qt.Key_Space);
            compare(table.selection.selectedIds, [clicked.downloadId]);
            compare(table.visibleModel.order, order);
        }
        // The ring shows only while the list has the keys.
        const elsewhere = createTemporaryQmlObject("import QtQuick; Item { activeFocusOnTab: true }", testCase);
        elsewhere.forceActiveFocus();
        compare(ringed(), []);
    }

    // The right-clicked row is highlighted while its menu is open.
    function test_rightClickHighlightsTheRow() {
        const table = makeTable("mixed", 1000);
        const view = findChild(table, "tableView");
        tryVerify(() => view.itemAtIndex(3) !== null);
        mouseClick(view.itemAtIndex(1), 200, 20);
        mouseClick(view.itemAtIndex(3), 200, 20, Qt.RightButton);
        const menu = table.rowMenu;
        tryCompare(menu, "opened", true);
        compare(table.selection.focusedId, "dl-3");
        verify(view.itemAtIndex(3).focused);
        compare(String(view.itemAtIndex(3).color), String(AppTheme.dark.focusedFill));
        menu.close();
    }

    // The row menu offers a cap of the download's own and its place in the queue; a move there
    // moves the row, and Alt+Up does what "Move up" does. The cap is chosen in a dialog from the
    // global slider's stops and shows on the row.
    function test_rowMenuLimitsAndMoves() {
        const table = makeTable("mixed", 1000);
        const view = findChild(table, "tableView");
        tryVerify(() => view.itemAtIndex(3) !== null);
        const order = () => table.selection.visibleItemObjects().map(it => it.id);
        compare(order(), ["dl-0", "dl-1", "dl-2", "dl-3", "dl-4"]);
        mouseClick(view.itemAtIndex(3), 200, 20, Qt.RightButton);
        const menu = table.rowMenu;
        tryCompare(menu, "opened", true);
        const entries = { menuLimit: "Limit this download…", menuMoveToTop: "Move to top",
                          menuMoveUp: "Move up", menuMoveDown: "Move down", menuMoveToBottom: "Move to bottom" };
        for (const name in entries) {
            const entry = findChild(menu.contentItem, name);
            verify(entry, name);
            compare(entry.text, entries[name]);
            verify(entry.enabled, name);
        }
        findChild(menu.contentItem, "menuMoveToTop").triggered();
        tryCompare(menu, "opened", false);
        compare(order(), ["dl-3", "dl-0", "dl-1", "dl-2", "dl-4"]);
        table.focusList();
        keyClick(Qt.Key_Down, Qt.AltModifier);
        compare(order(), ["dl-0", "dl-3", "dl-1", "dl-2", "dl-4"]);
        compare(table.selection.focusedId, "dl-3");

        // The limit chooser: "No limit" and the slider's stops; Apply sets the cap.
        mouseClick(view.itemAtIndex(1), 200, 20, Qt.RightButton);
        tryCompare(menu, "opened", true);
        findChild(menu.contentItem, "menuLimit").action.trigger();
        menu.close();
        let apply = null;
        tryVerify(() => (apply = findChild(root.overlay, "speedLimitApply")) !== null && apply.visible);
        const none = findChild(root.overlay, "speedLimitChoice0");
        compare(none.text, "No limit");
        verify(none.checked);
        const choice = findChild(root.overlay, "speedLimitChoice4");
        compare(choice.text, table.commands.speedLimitPresetTexts[4]);
        mouseClick(choice);
        mouseClick(apply);
        tryVerify(() => findChild(view.itemAtIndex(1), "speedLimitMark").visible);
        compare(findChild(view.itemAtIndex(1), "speedLimitText").text, choice.text);
    }

    // Clicks select as in any desktop list, and the bar that appears with the first tick never
    // moves the rows under the pointer.
    function test_clicksSelectLikeADesktopList() {
        const table = makeTable("mixed", 1000);
        const view = findChild(table, "tableView");
        tryVerify(() => view.itemAtIndex(4) !== null);
        const rowY = i => view.itemAtIndex(i).mapToItem(table, 0, 0).y;
        const firstRowY = rowY(0);
        const deleted = createTemporaryObject(spyComponent, testCase, { target: table, signalName: "deleteRequested" });

        mouseClick(view.itemAtIndex(1), 200, 20);
        compare(table.selection.focusedId, "dl-1");
        compare(table.selection.selectedIds, []);
        mouseClick(view.itemAtIndex(3), 200, 20, Qt.LeftButton, Qt.ControlModifier);
        compare(table.selection.selectedIds, ["dl-1", "dl-3"]);
        verify(visibleChild(table, "selectionBar"));
        compare(rowY(0), firstRowY);
        mouseClick(view.itemAtIndex(4), 200, 20, Qt.LeftButton, Qt.ShiftModifier);
        compare(table.selection.selectedIds, ["dl-3", "dl-4"]);
        compare(table.selection.focusedId, "dl-4");
        mouseClick(view.itemAtIndex(0), 200, 20, Qt.LeftButton, Qt.ShiftModifier);
        compare(table.selection.selectedIds, ["dl-0", "dl-1", "dl-2", "dl-3"]);
        compare(rowY(0), firstRowY);

        // Delete takes the ticked downloads, else the highlighted one.
        keyClick(Qt.Key_Delete);
        compare(deleted.count, 1);
        compare(deleted.signalArguments[0][0].length, 4);
        keyClick(Qt.Key_Escape);
        mouseClick(view.itemAtIndex(2), 200, 20);
        keyClick(Qt.Key_Delete);
        compare(deleted.count, 2);
        compare(deleted.signalArguments[1][0].length, 1);
        compare(deleted.signalArguments[1][0][0].id, "dl-2");

        // After Clear the keys are the list's again: Space ticks the highlighted row and
        // presses no hidden button.
        mouseClick(view.itemAtIndex(4), 200, 20, Qt.LeftButton, Qt.ControlModifier);
        compare(table.selection.selectedIds, ["dl-2", "dl-4"]);
        mouseClick(findChild(visibleChild(table, "selectionBar"), "clearSelectionButton"));
        compare(table.selection.selectedCount, 0);
        keyClick(Qt.Key_Space);
        compare(table.selection.selectedIds, ["dl-4"]);
        compare(rowY(0), firstRowY);
    }

    function test_rowActionsFollowTheStatus() {
        const table = makeTable("mixed", 1000);
        tryVerify(() => findChild(table, "tableRow") !== null);
        const view = findChild(table, "tableView");
        // Rows in the manager's order: queued, paused, completed, failed, running.
        const expected = [
            { primary: "Start", primaryActive: true, stop: false, open: false },
            { primary: "Start", primaryActive: true, stop: true, open: false },
            { primary: "Start", primaryActive: false, stop: false, open: true },
            { primary: "Start", primaryActive: true, stop: false, open: false },
            { primary: "Pause", primaryActive: true, stop: true, open: false },
        ];
        for (let i = 0; i < expected.length; ++i) {
            tryVerify(() => view.itemAtIndex(i) !== null, 5000, "row " + i);
            const row = view.itemAtIndex(i);
            verify(row, "row " + i);
            compare(findChild(row, "primaryAction").label, expected[i].primary, "row " + i);
            compare(findChild(row, "primaryAction").active, expected[i].primaryActive, "row " + i);
            compare(findChild(row, "stopAction").active, expected[i].stop, "row " + i);
            compare(findChild(row, "openLocationAction").active, expected[i].open, "row " + i);
            compare(findChild(row, "deleteAction").active, true, "row " + i);
        }
        // A row's delete hands on one download.
        const deleted = createTemporaryObject(spyComponent, testCase, { target: table, signalName: "deleteRequested" });
        mouseClick(findChild(view.itemAtIndex(3), "deleteAction"));
        compare(deleted.count, 1);
        compare(deleted.signalArguments[0][0].length, 1);
        compare(deleted.signalArguments[0][0][0].id, "dl-3");
        // A tap on a row focuses it; its tick box ticks without focusing.
        mouseClick(findChild(view.itemAtIndex(1), "rowSelectBox"));
        compare(table.selection.selectedIds, ["dl-1"]);
        compare(table.selection.focusedId, "");
        mouseClick(view.itemAtIndex(2), 5, 5);
        compare(table.selection.focusedId, "dl-2");
        // Selection wins over focus in the row's tint.
        table.selection.toggle(item(table, "dl-2"), true);
        verify(Qt.colorEqual(view.itemAtIndex(2).color, Qt.rgba(0x1D / 255, 0x7D / 255, 0xFE / 255, 0.12)));
    }

    Component {
        id: richTextComponent
        Text {
            textFormat: Text.RichText
        }
    }

    // A name, link and error holding markup show the markup itself, in the table, the cards and
    // the details, and fetch nothing: a control picture shown as markup on the same window is
    // fetched, the beacon in the download's texts never.
    function test_networkTextIsShownAsText_data() {
        return [
            { tag: "table", width: 1000, row: "tableRow", view: "tableView" },
            { tag: "cards", width: 700, row: "downloadCard", view: "cardLayout" }
        ];
    }

    function test_networkTextIsShownAsText(data) {
        const table = makeTable("markup", data.width);
        const view = findChild(table, data.view);
        tryVerify(() => view.itemAtIndex(0) !== null);
        const download = item(table, "dl-0");
        const row = view.itemAtIndex(0);
        compare(findChild(row, "fileNameText").text, download.fileName);
        // The name is the one the file gets on disk: markup's brackets cannot be in it, the rest
        // of what the server sent stays and is drawn as text like the link and the error.
        verify(download.fileName.indexOf("beacon.png") > 0);
        verify(download.fileName.indexOf("<") < 0);
        // The details show the link and the error too.
        table.tap(download);
        tryVerify(() => findChild(table, "detailsBody") !== null);

        // Every text on the window is drawn as text, whatever it holds.
        const texts = [];
        const walk = node => {
            if (node.textFormat !== undefined && node.text !== undefined && node.visible)
                texts.push(node);
            for (let i = 0; i < node.children.length; ++i)
                walk(node.children[i]);
        };
        walk(table);
        verify(texts.length > 10);
        const shown = texts.filter(text => String(text.text).indexOf("beacon.png") >= 0);
        verify(shown.length >= 2, "the name and the link or error");
        for (const text of shown)
            compare(text.textFormat, Text.PlainText, text.objectName + ": " + text.text);

        // A control of each run's own (a picture fetched once is kept).
        const control = "/control-" + data.tag + ".png";
        createTemporaryObject(richTextComponent, stage, {
            text: "<img src=\"" + ListFixture.url(control) + "\">"
        });
        tryVerify(() => ListFixture.requestsFor(control) > 0, 10000);
        compare(ListFixture.requestsFor("/beacon.png"), 0);
    }


    // The captions are buttons named by their labels; a click sorts by the column with an arrow
    // on it, a second click turns the order.
    function test_headersSortTheRows() {
        const table = makeTable("mixed", 1000);
        const view = findChild(table, "tableView");
        tryVerify(() => view.count === 5 && view.itemAtIndex(4) !== null);
        const shownNames = () => {
            const names = [];
            for (let i = 0; i < view.count; ++i)
                names.push(view.itemAtIndex(i).fileName);
            return names;
        };
        const added = shownNames();
        const header = findChild(table, "nameHeader");
        compare(header.Accessible.name, "Name");
        compare(header.Accessible.role, Accessible.ColumnHeader);
        for (const name of ["progressHeader", "sizeHeader", "statusHeader", "speedHeader", "timeLeftCaption", "sortMenuButton"])
            verify(findChild(table, name).Accessible.name.length > 0, name);
        verify(!findChild(header, "sortArrow").visible);

        mouseClick(header);
        const ascending = added.slice().sort();
        tryVerify(() => JSON.stringify(shownNames()) === JSON.stringify(ascending), 5000,
                  JSON.stringify(shownNames()));
        verify(findChild(header, "sortArrow").visible);
        compare(findChild(header, "sortArrow").name, "arrow_upward");
        mouseClick(header);
        tryVerify(() => JSON.stringify(shownNames()) === JSON.stringify(ascending.slice().reverse()), 5000);
        compare(findChild(header, "sortArrow").name, "arrow_downward");
        // The sort menu over the buttons' column holds every order, "Added" first; choosing it
        // takes the arrow from the column.
        const sortButton = findChild(table, "sortMenuButton");
        compare(sortButton.text, "Sort: Name");
        mouseClick(sortButton);
        tryCompare(sortButton.menu, "opened", true);
        compare(sortButton.menu.count, 7);
        mouseClick(sortButton.menu.itemAt(0));
        tryVerify(() => JSON.stringify(shownNames()) === JSON.stringify(added.slice().reverse()), 5000);
        verify(!findChild(header, "sortArrow").visible);
        compare(sortButton.text, "Sort: Added");
        verify(table.visibleModel.sortDescending);
        // Speed is a column of its own now.
        mouseClick(findChild(table, "speedHeader"));
        compare(table.visibleModel.sortColumn, "speed");
        compare(sortButton.text, "Sort: Speed");
    }

    // A download added to a list longer than the window is scrolled into view.
    function test_aNewDownloadIsScrolledIntoView() {
        const table = makeTable("completed", 1000);
        table.height = 400;
        const view = findChild(table, "tableView");
        for (let i = 0; i < 12; ++i)
            table.manager.add(ListFixture.url("/new-" + i + ".bin"));
        tryVerify(() => view.count === 13);
        tryVerify(() => view.contentY > 0, 5000);
        const last = view.itemAtIndex(12);
        verify(last !== null);
        verify(last.y >= view.contentY && last.y < view.contentY + view.height,
               last.y + " in " + view.contentY + ".." + (view.contentY + view.height));
    }

    // A long name and a long failure read from their start, the whole of both in a tooltip and
    // in the details, with no link tail; the size fits its column; the name column takes the
    // width a wider window adds.
    function test_longTextsAreReadable() {
        const table = makeTable("long", 1000);
        const view = findChild(table, "tableView");
        tryVerify(() => view.itemAtIndex(1) !== null);
        const failed = view.itemAtIndex(0);
        const name = findChild(failed, "fileNameText");
        const reason = findChild(failed, "secondLineText");
        verify(reason.text.indexOf("The connection closed after 10 of 5000 bytes") === 0, reason.text);
        verify(reason.text.indexOf("uri=") < 0, reason.text);
        verify(name.truncated && reason.truncated, "the fixture's texts are longer than the cell");
        // Cut at the end: what is drawn begins with the reason's own first words.
        compare(reason.elide, Text.ElideRight);

        const cell = findChild(failed, "nameCell");
        const tip = findChild(failed, "nameToolTip");
        verify(!tip.visible);
        mouseMove(cell, 10, 5);
        tryVerify(() => tip.visible, 5000);
        verify(tip.text.indexOf(item(table, "dl-0").fileName) >= 0, tip.text);
        verify(tip.text.indexOf(reason.text) >= 0, tip.text);

        const size = findChild(view.itemAtIndex(1), "sizeText");
        verify(size.text.indexOf(" / ") > 0, size.text);
        verify(!size.truncated && size.implicitWidth <= size.width, size.text + " in " + size.width);

        table.tap(item(table, "dl-0"));
        tryVerify(() => findChild(table, "detailsBody") !== null);
        const detailsName = findChild(table, "detailsFileName");
        const detailsReason = findChild(table, "detailsSecondLine");
        compare(detailsReason.text, reason.text);
        verify(!detailsReason.truncated && !detailsName.truncated);
        compare(detailsName.text, item(table, "dl-0").fileName);

        // Past the bar's own width, every pixel the window gains goes to the name.
        table.width = 1500;
        tryVerify(() => findChild(view.itemAtIndex(0), "nameCell").width > cell.width - 1);
        const narrow = findChild(view.itemAtIndex(0), "nameCell").width;
        table.width = 1900;
        tryCompare(findChild(view.itemAtIndex(0), "nameCell"), "width", narrow + 400);
    }

    // Rows a search or a section hides leave the accessibility tree, though the view keeps them
    // for reuse.
    function test_hiddenRowsLeaveTheAccessibilityTree_data() {
        return [
            { tag: "table", width: 1000, view: "tableView", role: Accessible.Row },
            { tag: "cards", width: 700, view: "cardLayout", role: Accessible.ListItem }
        ];
    }

    function test_hiddenRowsLeaveTheAccessibilityTree(data) {
        const table = makeTable("mixed", data.width);
        const view = findChild(table, data.view);
        tryCompare(view, "count", 5);
        tryVerify(() => ListFixture.accessibleNames(view, data.role).length === 5, 5000);
        verify(ListFixture.accessibleNames(view, data.role).indexOf("notes.txt") >= 0);

        table.searchText = "done";
        tryCompare(view, "count", 1);
        tryVerify(() => ListFixture.accessibleNames(view, data.role).length === 1, 5000);
        compare(ListFixture.accessibleNames(view, data.role), ["done.zip"]);
    }

    // With nothing moving the window draws nothing, also when the row of a download of unknown
    // size went to the pool of reused rows while it ran and the download was paused meanwhile.
    function test_idleWindowDrawsNothing_data() {
        return [
            { tag: "table", width: 1000, view: "tableView" },
            { tag: "cards", width: 700, view: "cardLayout" }
        ];
    }

    function test_idleWindowDrawsNothing(data) {
        const table = makeTable("unsized", data.width);
        table.height = 300;
        const view = findChild(table, data.view);
        // Rows out of sight go to the pool at once.
        view.cacheBuffer = 0;
        const last = view.count - 1;
        view.positionViewAtEnd();
        tryVerify(() => view.itemAtIndex(last) !== null);
        const runningRow = view.itemAtIndex(last);
        const running = runningRow.item;
        compare(running.status, DownloadStatus.Downloading);
        verify(running.totalBytes <= 0);
        const bar = findChild(runningRow, "progressCell");
        verify(bar.moving);

        const window = stage.Window.window;
        let frames = 0;
        const count = () => ++frames;
        window.frameSwapped.connect(count);
        try {
            // The moving bar draws frame after frame.
            tryVerify(() => frames >= 3, 10000);
            // Out of sight, the row goes to the pool; then the download is paused.
            view.positionViewAtBeginning();
            tryVerify(() => view.itemAtIndex(last) === null);
            table.manager.pauseAll();
            tryCompare(running, "status", DownloadStatus.Paused, 10000);
            verify(!bar.moving);
            // The window settles (the paused rows redraw, the scroll bar fades), then a whole
            // second passes without a frame.
            let quietSeconds = 0;
            for (let attempt = 0; attempt < 15 && quietSeconds === 0; ++attempt) {
                frames = 0;
                wait(1000);
                if (frames === 0)
                    ++quietSeconds;
            }
            compare(quietSeconds, 1, "a second without a frame");
        } finally {
            window.frameSwapped.disconnect(count);
        }
    }
}
}
