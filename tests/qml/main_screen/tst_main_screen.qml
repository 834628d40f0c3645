pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtTest
import Kvt.Menu
import Kvt.Shared
import KvtTest.MainScreen

Item {
    id: root
    width: 1400
    height: 900

    Component {
        id: screenComponent

        MainMenu {
            settings: TestEnv.settings
            manager: TestEnv.manager
            server: TestEnv.server
        }
    }

    MainMenuLogic {
        id: contentLogic
        manager: TestEnv.manager
    }

    Component {
        id: contentComponent

        DownloadsContent {
            height: 700
            logic: contentLogic
            section: contentLogic.selectedIndex
            entry: contentLogic.selectedEntry
            settings: TestEnv.settings
            manager: TestEnv.manager
            server: TestEnv.server
        }
    }

    Component {
        id: toolbarComponent

        TransferToolbar {
            downloadSpeed: "0.00"
        }
    }

    Component {
        id: aboutComponent

        AboutPanel {
            height: 800
        }
    }

    Component {
        id: badgeComponent

        PoweredByBadge {}
    }

    TestCase {
        id: testCase
        name: "MainScreen"
        when: windowShown

        function init() {
            TestEnv.reset([]);
        }

        function makeScreen(width) {
            const screen = createTemporaryObject(screenComponent, root, { width: width, height: 800 });
            verify(screen);
            waitForRendering(screen);
            return screen;
        }

        function visibleChild(item, name) {
            const found = findChild(item, name);
            return found && found.visible ? found : null;
        }

        function test_layoutByWidth_data() {
            return [
                { tag: "899: narrow", width: 899, wide: false, sideBar: 0, menu: 300 },
                { tag: "900: wide, 264", width: 900, wide: true, sideBar: 264, menu: 300 },
                { tag: "1279: still 264", width: 1279, wide: true, sideBar: 264, menu: 300 },
                { tag: "1280: 288", width: 1280, wide: true, sideBar: 288, menu: 300 },
                { tag: "400: menu 300", width: 400, wide: false, sideBar: 0, menu: 300 },
                { tag: "399: menu 0.86 W", width: 399, wide: false, sideBar: 0, menu: 0.86 * 399 }
            ];
        }

        function test_layoutByWidth(data) {
            const screen = makeScreen(data.width);
            const permanent = findChild(screen, "permanentSideBar");
            compare(permanent !== null, data.wide);
            if (data.wide)
                compare(permanent.width, data.sideBar);
            compare(visibleChild(screen, "openMenuButton") !== null, !data.wide);
            if (!data.wide) {
                compare(screen.menu.width, data.menu);
                // The menu opens from the header's control and holds the sidebar with its close control.
                mouseClick(findChild(screen, "openMenuButton"));
                tryCompare(screen.menu, "opened", true);
                compare(screen.menu.width, data.menu);
                const menuSideBar = findChild(screen.menu.contentItem, "menuSideBar");
                verify(visibleChild(menuSideBar, "closeMenuButton"));
                screen.menu.close();
                tryCompare(screen.menu, "opened", false);
            } else {
                compare(visibleChild(permanent, "closeMenuButton"), null);
            }
        }

        function findAll(node, name, result) {
            if (node.objectName === name)
                result.push(node);
            for (let i = 0; i < node.children.length; ++i)
                findAll(node.children[i], name, result);
            return result;
        }

        function requestCards(screen) {
            const list = findChild(screen, "requestList");
            if (!list || !list.visible)
                return [];
            // In the order they are shown, top to bottom.
            return findAll(list, "webPageRequest", []).filter(card => card.visible)
                .sort((a, b) => a.mapToItem(list, 0, 0).y - b.mapToItem(list, 0, 0).y);
        }

        // One request is a card; several are one banner of a bounded height that opens their
        // cards in a scrolling list. Each card says who asked and where the link points, its
        // answers act on its own download and say so; the banner answers them all.
        function test_webPageRequests() {
            const asked = new Array(5);
            asked[0] = TestEnv.askFor("file-0.bin", "https://site0.example");
            const screen = makeScreen(1400);
            const requests = findChild(screen, "webPageRequests");
            tryVerify(() => requests.visible);
            let cards = requestCards(screen);
            compare(cards.length, 1);
            compare(findChild(cards[0], "requestTitle").text, "A web page asked to download file-0.bin");
            compare(findChild(cards[0], "requestOrigin").text, "Asked by site0.example \u00b7 127.0.0.1 \u00b7 http");
            verify(!findChild(screen, "requestsBanner").visible);

            for (let i = 1; i < 5; ++i)
                asked[i] = TestEnv.askFor("file-" + i + ".bin", "https://site" + i + ".example");
            const banner = findChild(screen, "requestsBanner");
            tryVerify(() => banner.visible);
            compare(findChild(banner, "requestsBannerText").text, "5 web pages asked to download");
            compare(requestCards(screen).length, 0);
            // The list keeps its room: the banner alone, whatever the number of requests.
            const table = findChild(screen, "downloadsTable");
            const closedHeight = requests.height;
            verify(closedHeight < 80, closedHeight);

            // Review opens the cards in a list of a few cards' height that scrolls.
            mouseClick(findChild(banner, "requestsReviewButton"));
            tryCompare(requests, "expanded", true);
            tryVerify(() => requestCards(screen).length === 5);
            const scroller = findChild(screen, "requestList");
            verify(scroller.height <= 3 * 64, scroller.height);
            verify(requests.height <= closedHeight + 3 * 64 + 20, requests.height);

            // The rows read what they are: not paused, and not counted as paused.
            const labels = findAll(screen, "statusPill", []).filter(pill => pill.visible).map(pill => pill.text);
            verify(labels.indexOf("Needs approval") >= 0, JSON.stringify(labels));
            verify(labels.indexOf("Paused") < 0, JSON.stringify(labels));
            compare(screen.logic.counts[3], "0");
            // The rows' figures follow the list a few times a second.
            const secondLines = () => findAll(screen, "secondLineText", []).map(line => line.text);
            tryVerify(() => secondLines().indexOf("Asked by site3.example") >= 0, 5000,
                      JSON.stringify(secondLines()));

            // Start answers its own request only. The cards stand in place once laid out.
            waitForRendering(screen);
            const secondCard = requestCards(screen).find(
                card => findChild(card, "requestTitle").text.endsWith("file-1.bin"));
            mouseClick(findChild(secondCard, "requestStartButton"));
            compare(asked[1].askedBy, "");
            for (const other of [0, 2, 3, 4])
                compare(asked[other].askedBy, "https://site" + other + ".example");
            tryCompare(findChild(banner, "requestsBannerText"), "text", "4 web pages asked to download");

            // Remove takes the first download away, and says so.
            const firstId = asked[0].id;
            waitForRendering(screen);
            const firstCard = requestCards(screen).find(
                card => findChild(card, "requestTitle").text.endsWith("file-0.bin"));
            mouseClick(findChild(firstCard, "requestRemoveButton"));
            tryVerify(() => TestEnv.ids().indexOf(firstId) === -1);
            tryCompare(screen.notice, "opened", true);
            compare(screen.notice.text, "Removed the request for file-0.bin");

            // Remove all answers the rest at once, and the area takes no room.
            mouseClick(findChild(banner, "requestsRemoveAllButton"));
            tryVerify(() => !requests.visible);
            compare(TestEnv.manager.count, 1);
            compare(screen.notice.text, "Removed 3 requests");
        }

        // Tab reaches a request's answers, from the header's Add Download on.
        function test_tabReachesRequestAnswers() {
            TestEnv.askFor("setup.exe", "https://site.example");
            const screen = makeScreen(1300);
            const add = findChild(screen, "addButton");
            add.forceActiveFocus();
            const reached = [];
            for (let i = 0; i < 4; ++i) {
                keyClick(Qt.Key_Tab);
                const focused = root.Window.activeFocusItem;
                reached.push(focused ? focused.objectName : "");
            }
            verify(reached.indexOf("requestRemoveButton") >= 0, JSON.stringify(reached));
            verify(reached.indexOf("requestStartButton") >= 0, JSON.stringify(reached));
            verify(reached.indexOf("requestRemoveButton") < reached.indexOf("requestStartButton"));
        }

        // Below 900 px of content the field folds into a search control; Ctrl+F opens it at
        // any width, and what it holds keeps narrowing the list through resizes.
        function test_searchAtEveryWidth_data() {
            return [
                { tag: "1,100 px window (840 of content)", width: 1100 },
                { tag: "760 px window", width: 760 },
                { tag: "1,400 px window", width: 1400 }
            ];
        }
        function test_searchAtEveryWidth(data) {
            TestEnv.reset([{ id: "dl-0", status: "paused", url: "http://127.0.0.1:9/alpha.zip", fileName: "alpha.zip" },
                           { id: "dl-1", status: "paused", url: "http://127.0.0.1:9/beta.iso", fileName: "beta.iso" }]);
            const screen = makeScreen(data.width);
            const content = findChild(screen, "downloadsContent");
            const folded = content.width < 900;
            const field = findChild(screen, "searchField");
            compare(field.visible, !folded);
            compare(visibleChild(screen, "openSearchButton") !== null, folded);
            if (folded)
                compare(findChild(screen, "openSearchButton").Accessible.name, "Search all downloads (Ctrl+F)");
            // Ctrl+F gives the field the keys, wherever the focus was.
            findChild(screen, "downloadsTable").focusList();
            keySequence("Ctrl+F");
            tryVerify(() => field.visible && field.activeFocus);
            keyClick(Qt.Key_B);
            keyClick(Qt.Key_E);
            const table = findChild(screen, "downloadsTable");
            tryCompare(table, "searchText", "be");
            compare(table.selection.visibleItemObjects().map(item => item.fileName), ["beta.iso"]);
            // The keys leave the field; the filter stays, and the field with it.
            table.focusList();
            verify(field.visible);
            // Through a resize to either side of 900 px, the filter still applies.
            for (const width of [700, 1100, 1400, 1000]) {
                screen.width = width;
                waitForRendering(screen);
                compare(table.searchText, "be", "at " + width);
                verify(findChild(screen, "searchField").visible, "at " + width);
            }
            // Emptied and left, a folded field folds again.
            screen.width = data.width;
            field.forceActiveFocus();
            field.selectAll();
            keyClick(Qt.Key_Delete);
            table.focusList();
            tryCompare(field, "visible", !folded);
            compare(table.searchText, "");
        }

        function test_closeControlClosesTheMenuAndKeepsTheSelection() {
            const screen = makeScreen(700);
            screen.logic.handleSelection(3);
            screen.menu.open();
            tryCompare(screen.menu, "opened", true);
            const close = findChild(findChild(screen.menu.contentItem, "menuSideBar"), "closeMenuButton");
            mouseClick(close);
            tryCompare(screen.menu, "opened", false);
            compare(screen.logic.selectedIndex, 3);

            // Tapping a tile selects it and closes the menu; the same tile again still closes it.
            screen.menu.open();
            tryCompare(screen.menu, "opened", true);
            mouseClick(findChild(screen.menu.contentItem, "sectionTile3"));
            tryCompare(screen.menu, "opened", false);
            compare(screen.logic.selectedIndex, 3);
            screen.menu.open();
            tryCompare(screen.menu, "opened", true);
            mouseClick(findChild(screen.menu.contentItem, "sectionTile11"));
            tryCompare(screen.menu, "opened", false);
            compare(screen.logic.selectedIndex, 11);
            // Escape closes the menu too.
            screen.menu.open();
            tryCompare(screen.menu, "opened", true);
            keyClick(Qt.Key_Escape);
            tryCompare(screen.menu, "opened", false);
        }

        function test_sideBarBadgesAndSelection() {
            TestEnv.reset([{ id: "dl-0", status: "queued", url: "http://127.0.0.1:9/a" }]);
            const screen = makeScreen(1300);
            const sideBar = findChild(screen, "permanentSideBar");
            // A queued download raises the total and the queue; every badge is drawn, also "0".
            const expected = ["1", "0", "0", "0", "0", "1"];
            for (let i = 0; i < 6; ++i) {
                const badge = findChild(findChild(sideBar, "sectionTile" + i), "countBadge");
                verify(badge.visible);
                compare(badge.count, expected[i]);
            }
            mouseClick(findChild(sideBar, "sectionTile11"));
            compare(screen.logic.selectedIndex, 11);
            for (let j = 0; j < 13; ++j)
                compare(findChild(sideBar, "sectionTile" + j).selected, j === 11, "tile " + j);
            compare(findChild(screen, "contentTitle").text, "Settings");
            compare(findChild(screen, "contentSubtitle").text, "App preferences and information");
            verify(findChild(screen, "settingsPanel"));
            mouseClick(findChild(sideBar, "sectionTile6"));
            compare(findChild(sideBar, "sectionTile6").selected, true);
            compare(findChild(screen, "contentSubtitle").text, "Files in the Games category");
        }

        function test_contentHeader_data() {
            return [
                { tag: "899: no search field", width: 899, search: false, compact: false },
                { tag: "900: search field", width: 900, search: true, compact: false },
                { tag: "720: full add button", width: 720, search: false, compact: false },
                { tag: "719: compact add button", width: 719, search: false, compact: true }
            ];
        }

        function test_contentHeader(data) {
            const logic = contentLogic;
            logic.handleSelection(0);
            const content = createTemporaryObject(contentComponent, root, { width: data.width });
            verify(content);
            compare(content.compact, data.compact);
            compare(visibleChild(content, "searchField") !== null, data.search);
            const iconButton = visibleChild(content, "addIconButton");
            const fullButton = visibleChild(content, "addButton");
            compare(iconButton !== null, data.compact);
            compare(fullButton !== null, !data.compact);
            if (data.compact)
                compare(iconButton.Accessible.name, "Add download");
            else {
                compare(fullButton.text, "Add Download");
                // The label is drawn whole beside its icon.
                const caption = findChild(fullButton, "buttonCaption");
                verify(caption.implicitWidth > 0);
                verify(caption.width >= caption.implicitWidth - 0.5, caption.width + " < " + caption.implicitWidth);
            }
            compare(findChild(content, "contentSubtitle").text, "Manage and track your downloads");
            // Not in the other sections.
            logic.handleSelection(12);
            compare(visibleChild(content, "searchField"), null);
            compare(visibleChild(content, "addIconButton"), null);
            compare(visibleChild(content, "addButton"), null);
            compare(findChild(content, "contentSubtitle").text, "About this application");
        }

        function test_searchReachesTheList() {
            const screen = makeScreen(1400);
            const field = findChild(screen, "searchField");
            compare(field.placeholderText, "Search all downloads");
            field.forceActiveFocus();
            keyClick(Qt.Key_Z);
            keyClick(Qt.Key_I);
            keyClick(Qt.Key_P);
            compare(findChild(screen, "downloadsTable").searchText, "zip");
            // The clear button empties the field, the list follows, and typing goes on in it.
            const clear = findChild(field, "clearSearchButton");
            verify(clear.visible);
            mouseClick(clear);
            compare(field.text, "");
            compare(findChild(screen, "downloadsTable").searchText, "");
            verify(!clear.visible);
            verify(field.activeFocus);
            keyClick(Qt.Key_Q);
            compare(findChild(screen, "downloadsTable").searchText, "q");
            screen.logic.handleSelection(2);
            compare(findChild(screen, "searchField").placeholderText, "Search completed");
        }

        function test_toolbar_data() {
            return [
                { tag: "339", width: 339, stacked: true, labels: false, compact: true, row: false },
                { tag: "340", width: 340, stacked: false, labels: true, compact: true, row: false },
                { tag: "459", width: 459, stacked: false, labels: true, compact: true, row: false },
                { tag: "460", width: 460, stacked: false, labels: true, compact: false, row: false },
                { tag: "899", width: 899, stacked: false, labels: true, compact: false, row: false },
                { tag: "900", width: 900, stacked: false, labels: true, compact: false, row: true }
            ];
        }

        function test_toolbar(data) {
            const toolbar = createTemporaryObject(toolbarComponent, root, { width: data.width });
            verify(toolbar);
            waitForRendering(toolbar);
            const down = findChild(toolbar, "downloadSpeedTile");
            const up = findChild(toolbar, "uploadSpeedTile");
            const bar = findChild(toolbar, "downloadActionBar");
            compare(up.y > down.y, data.stacked);
            compare(down.compact, data.compact);
            compare(up.compact, data.compact);
            compare(bar.showLabels, data.labels);
            if (data.row) {
                compare(down.width, 220);
                compare(up.width, 220);
                compare(bar.width, 380);
                compare(bar.x + bar.width, toolbar.width);
                compare(bar.y, down.y + (down.height - bar.height) / 2);
            } else {
                verify(bar.y > up.y);
                compare(bar.width, data.width);
                if (!data.stacked)
                    fuzzyCompare(down.width, up.width, 1);
            }
            compare(findChild(down, "speedValue").text, "0.00");
            compare(findChild(up, "speedValue").text, "0.00");
        }

        function test_usageLimitBannerAndInertStart() {
            TestEnv.reset([{ id: "dl-0", status: "paused", url: "http://127.0.0.1:9/a" }], 2048, 1024);
            const screen = makeScreen(1300);
            const banner = findChild(screen, "usageLimitBanner");
            verify(banner.visible);
            compare(findChild(banner, "usageLimitText").text,
                    "Usage limit reached: 2.0 KB of 1.0 KB used. Downloads are paused until you raise the limit in Settings or reset the usage.");
            const start = findChild(screen, "actionStart");
            verify(start.inert);
            mouseClick(start);
            compare(screen.notice.opened, false);
            const pause = findChild(screen, "actionPause");
            mouseClick(pause);
            tryCompare(screen.notice, "text", "Nothing to pause.");

            TestEnv.reset([]);
            const plain = makeScreen(1300);
            compare(findChild(plain, "usageLimitBanner").visible, false);
            compare(findChild(plain, "usageLimitBanner").height, 0);
        }

        // A song, a report and a file of no known type: each category lists what belongs to it
        // in the same list as the download sections, and an empty one shows its placeholder.
        function test_categories_data() {
            return [
                { tag: "Games", index: 6, shown: [], title: "No games yet" },
                { tag: "Documents", index: 7, shown: ["report.pdf"] },
                { tag: "Movies", index: 8, shown: [], title: "No movies yet" },
                { tag: "Music", index: 9, shown: ["a.mp3"] },
                { tag: "Others", index: 10, shown: ["data.qqz"] }
            ];
        }

        function test_categories(data) {
            TestEnv.reset([
                { id: "dl-0", status: "completed", fileName: "a.mp3" },
                { id: "dl-1", status: "paused", fileName: "report.pdf" },
                { id: "dl-2", status: "failed", fileName: "data.qqz" }
            ]);
            const screen = makeScreen(1300);
            screen.logic.handleSelection(data.index);
            const table = findChild(screen, "downloadsTable");
            verify(table);
            compare(table.selection.visibleItemObjects().map(item => item.fileName), data.shown);
            const panel = findChild(screen, "placeholderPanel");
            if (data.shown.length > 0) {
                compare(panel, null);
                verify(table.visible);
                compare(visibleChild(screen, "emptyState"), null);
                // The download sections' actions and the search reach the category's list.
                verify(visibleChild(screen, "searchField"));
                verify(visibleChild(screen, "actionStart"));
                table.selection.toggleAll(table.selection.visibleItemObjects(), true);
                compare(table.selection.selectedCount, data.shown.length);
                tryVerify(() => visibleChild(screen, "selectionBar") !== null);
            } else {
                verify(panel);
                verify(panel.visible);
                verify(!table.visible);
                compare(findChild(panel, "placeholderTitle").text, data.title);
                compare(findChild(panel, "placeholderMessage").text, "Files you save in this category will appear here.");
                compare(findChild(panel, "placeholderAddButton").text, "Add Download");
            }
            // Whatever is searched for and not found reads as an empty search, not as an empty category.
            const field = findChild(screen, "searchField");
            field.text = "nothing-like-this";
            tryVerify(() => table.visible);
            compare(findChild(screen, "placeholderPanel"), null);
            verify(visibleChild(screen, "emptyState"));
        }

        function test_emptyCategoryFillsAsDownloadsCome() {
            TestEnv.reset([{ id: "dl-0", status: "completed", fileName: "report.pdf" }]);
            const screen = makeScreen(1300);
            screen.logic.handleSelection(9);
            verify(findChild(screen, "placeholderPanel"));
            verify(TestEnv.manager.add("http://127.0.0.1:9/song.flac"));
            tryCompare(findChild(screen, "downloadsTable"), "visible", true);
            tryVerify(() => findChild(screen, "placeholderPanel") === null);
            const shown = findChild(screen, "downloadsTable").selection.visibleItemObjects();
            compare(shown.map(item => item.fileName), ["song.flac"]);
        }

        function test_about_data() {
            return [
                { tag: "559", width: 559, logo: 132, card: 559 },
                { tag: "560", width: 560, logo: 168, card: 560 },
                { tag: "1000", width: 1000, logo: 168, card: 720 }
            ];
        }

        function test_about(data) {
            const about = createTemporaryObject(aboutComponent, root, { width: data.width });
            verify(about);
            compare(findChild(about, "logo").size, data.logo);
            const card = findChild(about, "aboutCard");
            compare(card.width, data.card);
            compare(card.x, (data.width - data.card) / 2);
            compare(findChild(about, "versionChip").text, "Version 1.0.0");
            compare(findChild(about, "aboutDescription").text,
                    "A fast, clean download manager built with Qt Quick. Queue links, pause and resume, and keep transfers running in the background.");
            compare(findChild(about, "makerText").text, "Powered By Quillstone");
            tryCompare(findChild(about, "logo"), "imageShown", true);
            compare(findChild(about, "logoFallback").visible, false);
        }

        function test_logoFallbacks() {
            const about = createTemporaryObject(aboutComponent, root, { width: 800, logoSource: "qrc:/missing.png" });
            tryCompare(findChild(about, "logoFallback"), "visible", true);
            compare(findChild(about, "logoImage").visible, false);
            const badge = createTemporaryObject(badgeComponent, root, { logoSource: "qrc:/missing.png" });
            tryCompare(findChild(badge, "badgeFallback"), "visible", true);
            compare(findChild(badge, "makerText").text, "Powered By Quillstone");
            const shown = createTemporaryObject(badgeComponent, root, {});
            tryCompare(findChild(shown, "badgeFallback"), "visible", false);
        }

        function test_addDialog() {
            const screen = makeScreen(1300);
            const dialog = screen.addDialog;
            keySequence("Ctrl+N");
            tryCompare(dialog, "opened", true);
            compare(dialog.header.text, "Add Download");
            compare(findChild(dialog.contentItem, "addDialogHelp").text,
                    "Paste one link per line. The download starts as soon as you add it.");
            const links = findChild(dialog.contentItem, "linkField");
            verify(links.activeFocus);
            const error = findChild(findChild(dialog.contentItem, "linkFormField"), "fieldMessage");
            compare(error.visible, false);
            mouseClick(findChild(dialog.footer, "addDialogSubmit"));
            compare(error.text, "Paste at least one link.");
            verify(error.visible);
            links.forceActiveFocus();
            keyClick(Qt.Key_X);
            compare(error.visible, false);
            links.text = "http://127.0.0.1:9/a\nftp://x/y\nnope";
            mouseClick(findChild(dialog.footer, "addDialogSubmit"));
            compare(error.text, "Not a valid http(s) link: ftp://x/y");
            // The red that reads on the dialog's surface.
            compare(error.color, "#ff5470");
            verify(dialog.opened);
            // Escape answers nothing: no download, no notice.
            keyClick(Qt.Key_Escape);
            tryCompare(dialog, "opened", false);
            compare(screen.manager.count, 0);
            compare(screen.notice.opened, false);

            // Cancel answers nothing too.
            screen.logic.addDownload();
            tryCompare(dialog, "opened", true);
            mouseClick(findChild(dialog.footer, "addDialogCancel"));
            tryCompare(dialog, "opened", false);
            compare(screen.manager.count, 0);
        }

        // A checksum that does not read as one is told under its field, and nothing is added.
        function test_addDialogChecksum() {
            const screen = makeScreen(1300);
            const dialog = screen.addDialog;
            screen.logic.addDownload("http://127.0.0.1:9/a.iso");
            tryCompare(dialog, "opened", true);
            const field = findChild(dialog.contentItem, "checksumField");
            const message = findChild(findChild(dialog.contentItem, "checksumFormField"), "fieldMessage");
            compare(findChild(findChild(dialog.contentItem, "checksumFormField"), "fieldLabel").text,
                    "Checksum (optional)");
            compare(message.visible, false);
            dialog.form.checksumText = "sha256:abc";
            compare(field.text, "sha256:abc");
            mouseClick(findChild(dialog.footer, "addDialogSubmit"));
            compare(message.text, "A SHA-256 checksum has 64 hexadecimal digits, not 3.");
            verify(message.visible);
            verify(field.activeFocus);
            verify(dialog.opened);
            compare(screen.manager.count, 0);
            // Typing in the field clears the message.
            keyClick(Qt.Key_D);
            compare(message.visible, false);
            dialog.form.checksumText = "SHA256:" + "ab".repeat(32);
            mouseClick(findChild(dialog.footer, "addDialogSubmit"));
            tryCompare(dialog, "opened", false);
            tryCompare(screen.manager, "count", 1);
            const item = screen.manager.items[0] as DownloadItem;
            compare(item.checksumAlgorithm, "SHA-256");
            compare(item.expectedChecksum, "ab".repeat(32));
        }

        function test_addDialogPrefilledAndAdding() {
            TestEnv.reset([], 10, 5);
            const screen = makeScreen(1300);
            const dialog = screen.addDialog;
            screen.logic.addDownload("http://127.0.0.1:9/one.zip\nhttp://127.0.0.1:9/two.zip");
            tryCompare(dialog, "opened", true);
            const links = findChild(dialog.contentItem, "linkField");
            compare(links.text, "http://127.0.0.1:9/one.zip\nhttp://127.0.0.1:9/two.zip");
            compare(links.selectedText.replace(/\u2029/g, "\n"), links.text);
            mouseClick(findChild(dialog.footer, "addDialogSubmit"));
            tryCompare(dialog, "opened", false);
            tryCompare(screen.manager, "count", 2);
            compare(screen.notice.text, "Added 2 downloads. They will start once the usage limit is raised.");
            verify(screen.notice.opened);
        }

        function test_deleteDialog_data() {
            const one = { title: "Delete \u201Cdl-0.bin\u201D?",
                          question: "Remove \u201Cdl-0.bin\u201D from KVT, or also delete its file from the download location?" };
            const two = { title: "Delete 2 downloads?",
                          question: "Remove dl-0.bin, dl-1.bin from KVT, or also delete their files from the download location?" };
            return [
                { tag: "one, from the app only", count: 1, button: "deleteDialogAppOnly", left: 1, filesKept: true,
                  title: one.title, notice: "Deleted 1 download.", question: one.question },
                { tag: "two, with files", count: 2, button: "deleteDialogAlsoFile", left: 0, filesKept: false,
                  title: two.title, notice: "Deleted 2 downloads and the files.", question: two.question },
                { tag: "cancel", count: 2, button: "deleteDialogCancel", left: 2, filesKept: true,
                  title: two.title, notice: "", question: two.question },
                { tag: "escape", count: 1, button: "", left: 2, filesKept: true,
                  title: one.title, notice: "", question: one.question },
                { tag: "click outside", count: 1, button: "outside", left: 2, filesKept: true,
                  title: one.title, notice: "", question: one.question },
                { tag: "the toolbar's delete names the finished ones", count: -1, button: "deleteDialogCancel", left: 2,
                  filesKept: true, title: "Delete 2 finished downloads?", notice: "", question: two.question }
            ];
        }

        function test_deleteDialog(data) {
            const first = TestEnv.writeFile("first.bin");
            const second = TestEnv.writeFile("second.bin");
            TestEnv.reset([{ id: "dl-0", status: "completed", url: "http://127.0.0.1:9/a", savedPath: first },
                           { id: "dl-1", status: "completed", url: "http://127.0.0.1:9/b", savedPath: second }]);
            const screen = makeScreen(1300);
            if (data.count < 0) {
                mouseClick(findChild(findChild(screen, "transferToolbar"), "actionDelete"));
            } else {
                const items = TestEnv.manager.items.slice(0, data.count);
                screen.logic.deleteItems(items);
            }
            const dialog = screen.deleteDialog;
            tryCompare(dialog, "opened", true);
            compare(dialog.header.text, data.title);
            compare(findChild(dialog.contentItem, "deleteDialogQuestion").text, data.question);
            if (data.button === "")
                keyClick(Qt.Key_Escape);
            else if (data.button === "outside")
                mouseClick(root, 5, 5);
            else
                mouseClick(findChild(dialog.footer, data.button));
            tryCompare(dialog, "opened", false);
            tryCompare(TestEnv.manager, "count", data.left);
            if (data.notice === "")
                compare(screen.notice.opened, false);
            else
                tryCompare(screen.notice, "text", data.notice);
            if (data.filesKept)
                verify(TestEnv.exists(first));
            else
                tryVerify(() => !TestEnv.exists(first));
        }

        // With downloads ticked, the selection bar takes the toolbar's place: one row of actions,
        // and the rows stay where they were.
        function test_selectionBarLiesOverTheToolbar_data() {
            return [{ tag: "wide", width: 1300 }, { tag: "narrow", width: 880 }];
        }

        function test_selectionBarLiesOverTheToolbar(data) {
            TestEnv.reset([{ id: "dl-0", status: "paused", url: "http://127.0.0.1:9/a" },
                           { id: "dl-1", status: "paused", url: "http://127.0.0.1:9/b" }]);
            const screen = makeScreen(data.width);
            tryVerify(() => findChild(screen, "tableRow") !== null);
            const row = findChild(screen, "tableRow");
            const rowY = row.mapToItem(screen, 0, 0).y;
            const toolbar = findChild(screen, "transferToolbar");
            const toolbarY = toolbar.mapToItem(screen, 0, 0).y;
            verify(toolbar.visible);
            mouseClick(findChild(row, "rowSelectBox"));
            const bar = visibleChild(screen, "selectionBar");
            verify(bar);
            verify(!toolbar.visible);
            compare(row.mapToItem(screen, 0, 0).y, rowY);
            verify(bar.mapToItem(screen, 0, 0).y >= toolbarY - 1);
            verify(bar.mapToItem(screen, 0, bar.height).y <= toolbarY + toolbar.height + 1);
            // The bar carries the bulk buttons.
            for (const name of ["actionStart", "actionPause", "actionStop", "actionDelete"])
                verify(visibleChild(bar, name) !== null, name);
            mouseClick(findChild(bar, "clearSelectionButton"));
            verify(toolbar.visible);
            compare(row.mapToItem(screen, 0, 0).y, rowY);
        }

        // A row's Stop discards what was received: it asks first, and only Stop stops.
        function test_stopAsksFirst_data() {
            return [
                { tag: "stop", button: "stopDialogStop", stopped: true },
                { tag: "cancel", button: "stopDialogCancel", stopped: false },
                { tag: "escape", button: "", stopped: false }
            ];
        }

        function test_stopAsksFirst(data) {
            TestEnv.reset([{ id: "dl-0", status: "paused", url: "http://127.0.0.1:9/a", fileName: "movie.mkv",
                             partialPath: TestEnv.writeFile("movie.mkv.part"), receivedBytes: 7 }]);
            const screen = makeScreen(1300);
            tryVerify(() => findChild(screen, "tableRow") !== null);
            const row = findChild(screen, "tableRow");
            const download = row.item;
            const paused = download.status;
            const stop = findChild(row, "stopAction");
            verify(stop.enabled);
            mouseClick(stop);
            const dialog = screen.stopDialog;
            tryCompare(dialog, "opened", true);
            compare(findChild(dialog.contentItem, "stopDialogQuestion").text,
                    "Stop and discard 7 B of \u201Cmovie.mkv\u201D?");
            compare(download.status, paused); // nothing stopped yet
            if (data.button === "")
                keyClick(Qt.Key_Escape);
            else
                mouseClick(findChild(dialog.footer, data.button));
            tryCompare(dialog, "opened", false);
            tryVerify(() => (download.status !== paused) === data.stopped);
            compare(download.receivedBytes, data.stopped ? 0 : 7);
        }

        function test_existingFileDialog_data() {
            return [
                { tag: "Rename", button: "existingFileRename", answer: ExistingFileQuestions.Rename,
                  newText: "6.5 MB \u00b7 dated " },
                { tag: "Overwrite", button: "existingFileOverwrite", answer: ExistingFileQuestions.Overwrite,
                  newText: "6.5 MB \u00b7 dated " },
                { tag: "Skip, the server told neither size nor date", button: "existingFileSkip",
                  answer: ExistingFileQuestions.Skip, newSize: -1,
                  newText: "size not given \u00b7 no date given" }
            ];
        }

        function test_existingFileDialog(data) {
            const screen = makeScreen(1400);
            const dialog = screen.existingFileDialog;
            compare(dialog.opened, false);
            TestEnv.askAboutFile("song.mp3", 4096, data.newSize === undefined ? 6815744 : data.newSize,
                                 data.newSize === undefined);
            tryCompare(dialog, "opened", true);
            compare(findChild(dialog.contentItem, "existingFileQuestion").text,
                    "\u201Csong.mp3\u201D is already in " + TestEnv.settings.downloadDirectory + ".");
            // Both sizes, and both dates as far as the server gave one.
            const existing = findChild(dialog.contentItem, "existingFileText").text;
            verify(existing.startsWith("4.0 KB \u00b7 modified 15 Dec 2026"), existing);
            const incoming = findChild(dialog.contentItem, "newFileText").text;
            verify(incoming.startsWith(data.newText), incoming);
            // Escape leaves the download waiting: only an answer closes the dialog.
            keyClick(Qt.Key_Escape);
            compare(dialog.opened, true);
            mouseClick(findChild(dialog.footer, data.button));
            tryCompare(TestEnv, "lastFileAnswer", data.answer);
            tryCompare(dialog, "opened", false);
        }

        function test_noticeReplacesTheShownOne() {
            const screen = makeScreen(1300);
            screen.logic.showMessage("First");
            verify(screen.notice.opened);
            screen.logic.showMessage("Second");
            compare(screen.notice.text, "Second");
            verify(screen.notice.opened);
            compare(findChild(screen.notice.contentItem.parent, "noticeText").Accessible.name, "Second");
            // It goes after four seconds.
            compare(screen.notice.duration, 4000);
            tryCompare(screen.notice, "opened", false, 6000);
        }

        function test_everyControlIsNamed() {
            const screen = makeScreen(1300);
            const names = ["sectionTile0", "sectionTile5", "sectionTile11", "searchField", "addButton",
                           "actionStart", "actionPause", "actionStop", "actionDelete"];
            for (const name of names) {
                const control = findChild(screen, name);
                verify(control, name);
                verify(control.Accessible.name.length > 0, name);
            }
            const narrow = makeScreen(600);
            compare(findChild(narrow, "openMenuButton").Accessible.name, "Open menu");
            compare(findChild(narrow, "addIconButton").Accessible.name, "Add download");
            compare(findChild(findChild(narrow.menu.contentItem, "menuSideBar"), "closeMenuButton").Accessible.name, "Close menu");
        }

        function test_tabReachesTheControls() {
            const screen = makeScreen(1300);
            const sideBar = findChild(screen, "permanentSideBar");
            const first = findChild(sideBar, "sectionTile0");
            first.forceActiveFocus();
            const reached = {};
            for (let i = 0; i < 40; ++i) {
                keyClick(Qt.Key_Tab);
                const focused = root.Window.activeFocusItem;
                if (focused && focused.objectName)
                    reached[focused.objectName] = true;
            }
            for (const name of ["sectionTile1", "sectionTile9", "sectionTile11", "searchField", "addButton",
                                "actionStart", "actionDelete"])
                verify(reached[name], name);
        }
    }
}
