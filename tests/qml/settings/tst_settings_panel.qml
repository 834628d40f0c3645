pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtTest
import Kvt.Settings
import KvtTest.Settings

// The settings screen over real stores, manager and bridge (see tst_settings_panel.cpp).
Item {
    id: root
    width: 900
    height: 2200

    Component {
        id: panelComponent

        SettingsPanel {
            width: root.width
            height: root.height
        }
    }

    Component {
        id: pickerComponent

        FolderPicker {
            property string lastLabel: ""
            onRequested: label => lastLabel = label
        }
    }

    SignalSpy {
        id: noticeSpy
        signalName: "notice"
    }

    TestCase {
        id: testCase
        name: "SettingsPanel"
        when: windowShown

        readonly property var speedPresets: [0, 65536, 131072, 262144, 524288, 1048576, 2097152,
            5242880, 10485760, 26214400, 52428800, 104857600]
        readonly property var usagePresets: [0, 104857600, 262144000, 524288000, 1073741824,
            2147483648, 5368709120, 10737418240, 26843545600, 53687091200, 107374182400]

        function makePanel(usedBytes, preferences, picker) {
            SettingsFixture.renew(usedBytes ?? 0, preferences ?? {});
            const properties = {
                settings: SettingsFixture.settings,
                manager: SettingsFixture.manager,
                server: SettingsFixture.server
            };
            if (picker)
                properties.folderPicker = picker;
            const panel = createTemporaryObject(panelComponent, root, properties);
            verify(panel, "the settings panel is created");
            noticeSpy.clear();
            noticeSpy.target = panel;
            waitForRendering(panel);
            return panel;
        }

        function item(panel, name) {
            const found = findChild(panel, name);
            verify(found, name + " exists");
            return found;
        }

        function switchOf(panel, rowName) {
            return item(item(panel, rowName), "switch");
        }

        function texts(panel, name) {
            const result = [];
            const collect = node => {
                if (node.objectName === name)
                    result.push(node.text);
                for (let i = 0; i < node.children.length; ++i)
                    collect(node.children[i]);
            };
            collect(panel);
            return result;
        }

        // Presses the slider at the stop's position: the handle moves there.
        function stopPoint(slider, stop) {
            const count = slider.to - slider.from;
            const x = slider.leftPadding + slider.handle.width / 2
                    + (slider.availableWidth - slider.handle.width) * stop / count;
            return Qt.point(x, slider.height / 2);
        }

        function test_sectionsAndDefaults() {
            const panel = makePanel();
            // The first sections with Connections after Speed limits, then what goes beyond them.
            compare(texts(panel, "cardTitle"), ["Download location", "Speed limits", "Connections",
                                                 "Usage limit", "Desktop app", "Browser extension",
                                                 "Schedule", "Proxy", "Removing downloads"]);
            compare(texts(panel, "cardDescription").slice(0, 6), [
                "Finished files are written to this folder.",
                "Cap how much bandwidth KVT may use. Leave a slider on Unlimited to remove the cap.",
                "How many connections and downloads run at once, and what KVT does when a transfer fails or goes quiet.",
                "Pause every download once this much data has been used. Downloads stay blocked until you raise the limit or reset the counter.",
                "Keep downloads running while the window is hidden and get told when they finish.",
                "Let the KVT extension send links from any website straight to this app."
            ]);
            // The sections stand in that order, one below the other.
            const cards = ["downloadLocationCard", "speedLimitsCard", "connectionsCard", "usageLimitCard",
                           "desktopAppCard", "browserExtensionCard"].map(n => item(panel, n));
            for (let i = 1; i < cards.length; ++i)
                verify(cards[i].y > cards[i - 1].y + cards[i - 1].height - 1);

            compare(item(panel, "folderPath").text, "System Downloads folder");
            compare(item(panel, "folderIcon").name, "download");
            verify(item(panel, "chooseFolderButton").enabled);
            verify(!item(panel, "useDefaultButton").enabled);

            compare(texts(panel, "sliderLabel"), ["Download limit", "Upload limit", "Maximum usage",
                                                  "Scheduled speed limit"]);
            compare(texts(panel, "sliderBadge"), ["Unlimited", "Unlimited", "Unlimited", "1.0 MB/s"]);
            compare(item(panel, "downloadLimitSlider").presets, speedPresets);
            compare(item(panel, "uploadLimitSlider").presets, speedPresets);
            compare(item(panel, "maxUsageSlider").presets, usagePresets);
            compare(item(item(panel, "downloadLimitSlider"), "slider").to, 11);
            compare(item(item(panel, "maxUsageSlider"), "slider").to, 10);

            compare(item(panel, "usageText").text, "0 B used");
            verify(!item(panel, "usagePercent").visible);
            verify(!item(panel, "usageWarning").visible);
            verify(!item(panel, "resetUsageButton").enabled);

            compare(texts(panel, "switchLabel"), ["Retry failed downloads automatically",
                "Start KVT on system startup", "Keep running in the system tray (background)",
                "Notify me when a download finishes", "Accept links from the browser extension",
                "Let web pages start downloads without asking",
                "Keep the computer awake while downloading", "Move deleted files to the trash"]);
            for (const row of ["autoRetryRow", "startupRow", "backgroundRow", "notificationsRow", "bridgeRow"]) {
                verify(switchOf(panel, row).checked, row);
                verify(switchOf(panel, row).enabled, row);
            }
            // Links from web pages wait for the user unless the user lets them start.
            verify(!switchOf(panel, "webPageDownloadsRow").checked);
            compare(item(item(panel, "webPageDownloadsRow"), "switchDescription").text,
                    "Otherwise a link a web page sends on its own waits here until you start it.");
            compare(texts(panel, "numberLabel"), ["Connections per download", "Downloads at once",
                                                  "Reconnect after no data for"]);
            // The connections card holds the retry switch and the stall time beside it; the
            // speed limits card holds its sliders only.
            for (const row of ["connectionsRow", "downloadsAtOnceRow", "autoRetryRow", "stallTimeoutRow"])
                verify(item(item(panel, "connectionsCard"), row), row);
            compare(findChild(item(panel, "speedLimitsCard"), "connectionsRow"), null);
            const stall = item(item(panel, "stallTimeoutRow"), "spinBox");
            compare([stall.from, stall.to, stall.value], [5, 600, SettingsFixture.settings.stallTimeoutSeconds]);
            compare(item(item(panel, "connectionsRow"), "numberDescription").text,
                    "Several connections speed up servers that limit each one; 1 fetches over a single connection.");
            const connections = item(item(panel, "connectionsRow"), "spinBox");
            compare([connections.from, connections.to, connections.value],
                    [1, 16, SettingsFixture.settings.downloadConnections]);
            const atOnce = item(item(panel, "downloadsAtOnceRow"), "spinBox");
            compare([atOnce.from, atOnce.to, atOnce.value],
                    [1, 64, SettingsFixture.settings.maxActiveDownloads]);

            compare(item(panel, "portField").text, "8765");
            verify(!item(item(panel, "portFormField"), "fieldMessage").visible);
            verify(item(panel, "applyPortButton").enabled);
            compare(item(panel, "statusText").text, "Not listening.");
            compare(item(panel, "statusDot").color, Qt.color("#FF9800"));
            compare(item(panel, "addressText").text, "http://127.0.0.1:8765");
            verify(item(panel, "addressText").selectByMouse);
            verify(item(panel, "addressText").readOnly);
            compare(item(panel, "instructionsHeading").text, "How to install the extension");
            compare(item(panel, "instructionsIcon").name, "check_circle");
            compare(item(panel, "instructionsStep1").text,
                    "1. Open chrome://extensions and turn on Developer mode.");
            compare(item(panel, "instructionsStep2").text,
                    "2. Choose \"Load unpacked\" and select the extension folder shipped with KVT.");
            compare(item(panel, "instructionsStep3").text,
                    "3. Keep the app running, then right-click any link and pick \"Download with KVT\".");
            fuzzyCompare(item(panel, "instructionsStep1").color.a, 0.6, 0.01);
        }

        function test_storedValuesShow() {
            const panel = makePanel(0, {
                download_directory: "/srv/kvt downloads",
                download_limit_bps: 300000,
                upload_limit_bps: 98304,
                max_usage_bytes: 1073741824,
                startup_enabled: false,
                background_enabled: false,
                notifications_enabled: false,
                extension_port: 9123
            });
            compare(item(panel, "folderPath").text, "/srv/kvt downloads");
            compare(item(panel, "folderIcon").name, "folder_open");
            verify(item(panel, "useDefaultButton").enabled);
            // 300000 B/s stands on the nearer preset, 256 KiB; exactly halfway between 64 KiB and
            // 128 KiB stands on the lower one.
            compare(item(panel, "downloadLimitSlider").presetIndex, 3);
            // The schedule's cap, off, stands on its own default.
            compare(texts(panel, "sliderBadge"), ["256 KB/s", "64.0 KB/s", "1.0 GB", "1.0 MB/s"]);
            compare(item(item(panel, "uploadLimitSlider"), "slider").value, 1);
            compare(item(panel, "usageText").text, "0 B of 1.0 GB used");
            compare(item(panel, "usagePercent").text, "0%");
            compare(item(item(panel, "downloadLimitSlider"), "sliderBadge").color, Qt.color("#4CAF50"));
            compare(item(item(panel, "maxUsageSlider"), "sliderBadge").color, Qt.color("#FFC107"));
            for (const row of ["startupRow", "backgroundRow", "notificationsRow"])
                verify(!switchOf(panel, row).checked, row);
            compare(item(panel, "portField").text, "9123");
            compare(item(panel, "addressText").text, "http://127.0.0.1:8765");
        }

        function test_switchesWriteThrough_data() {
            return [
                { tag: "startup", row: "startupRow", key: "startup_enabled", property: "startupEnabled" },
                { tag: "background", row: "backgroundRow", key: "background_enabled", property: "backgroundEnabled" },
                { tag: "notifications", row: "notificationsRow", key: "notifications_enabled", property: "notificationsEnabled" },
                { tag: "bridge", row: "bridgeRow", key: "extension_enabled", property: "extensionEnabled" }
            ];
        }

        function test_switchesWriteThrough(data) {
            const panel = makePanel();
            const toggle = switchOf(panel, data.row);
            mouseClick(toggle);
            compare(SettingsFixture.settings[data.property], false);
            tryCompare(toggle, "checked", false);
            tryVerify(() => SettingsFixture.stored(data.key) === false || SettingsFixture.stored(data.key) === "false");
            mouseClick(toggle);
            compare(SettingsFixture.settings[data.property], true);
            tryVerify(() => SettingsFixture.stored(data.key) === true || SettingsFixture.stored(data.key) === "true");
        }

        // The way a taken file name is settled: one choice of four, written to the preference file.
        function test_existingFilePolicyWritesThrough_data() {
            return [
                { tag: "ask", policy: "ask" },
                { tag: "overwrite", policy: "overwrite" },
                { tag: "skip", policy: "skip" }
            ];
        }

        function test_existingFilePolicyWritesThrough(data) {
            const panel = makePanel();
            compare(item(panel, "existingFileLabel").text, "When a file with that name exists");
            const keep = item(panel, "existingFilePolicy_rename");
            compare(keep.checked, SettingsFixture.settings.existingFilePolicy === "rename");
            const choice = item(panel, "existingFilePolicy_" + data.policy);
            mouseClick(choice);
            tryCompare(SettingsFixture.settings, "existingFilePolicy", data.policy);
            tryVerify(() => SettingsFixture.stored("existing_file_policy") === data.policy);
            compare(choice.checked, true);
            compare(keep.checked, false);
            mouseClick(keep);
            tryVerify(() => SettingsFixture.stored("existing_file_policy") === "rename");
        }

        // Clicking a switch's label flips it the same way.
        function test_switchLabelFlips_data() {
            return [
                { tag: "web pages", row: "webPageDownloadsRow", key: "allow_web_page_downloads", property: "allowWebPageDownloads" },
                { tag: "retry", row: "autoRetryRow", key: "auto_retry", property: "autoRetry" },
                { tag: "startup", row: "startupRow", key: "startup_enabled", property: "startupEnabled" }
            ];
        }

        function test_switchLabelFlips(data) {
            const panel = makePanel();
            const before = SettingsFixture.settings[data.property];
            const label = item(item(panel, data.row), "switchLabel");
            mouseClick(label, 4, label.height / 2);
            compare(SettingsFixture.settings[data.property], !before);
            tryCompare(switchOf(panel, data.row), "checked", !before);
            tryVerify(() => String(SettingsFixture.stored(data.key)) === String(!before));
            mouseClick(label, 4, label.height / 2);
            compare(SettingsFixture.settings[data.property], before);
            tryVerify(() => String(SettingsFixture.stored(data.key)) === String(before));
        }

        // The spin boxes step within their range and write each step through.
        function test_numbersWriteThrough_data() {
            return [
                { tag: "connections", row: "connectionsRow", key: "download_connections", property: "downloadConnections", top: 16 },
                { tag: "downloads at once", row: "downloadsAtOnceRow", key: "max_active_downloads", property: "maxActiveDownloads", top: 64 },
                { tag: "stall timeout", row: "stallTimeoutRow", key: "stall_timeout_seconds", property: "stallTimeoutSeconds", top: 600 }
            ];
        }

        function test_numbersWriteThrough(data) {
            const panel = makePanel(0, { [data.key]: data.top - 1 });
            const spin = item(item(panel, data.row), "spinBox");
            compare(spin.value, data.top - 1);
            spin.forceActiveFocus();
            keyClick(Qt.Key_Up);
            compare(SettingsFixture.settings[data.property], data.top);
            tryVerify(() => Number(SettingsFixture.stored(data.key)) === data.top);
            // Past the top the box stays at the highest value.
            keyClick(Qt.Key_Up);
            compare(spin.value, data.top);
            compare(SettingsFixture.settings[data.property], data.top);
            keyClick(Qt.Key_Down);
            keyClick(Qt.Key_Down);
            compare(SettingsFixture.settings[data.property], data.top - 2);
            tryVerify(() => Number(SettingsFixture.stored(data.key)) === data.top - 2);
        }

        function test_sliderWritesWhileDragging() {
            const panel = makePanel();
            const slider = item(item(panel, "downloadLimitSlider"), "slider");
            const start = stopPoint(slider, 0);
            mousePress(slider, start.x, start.y);
            const third = stopPoint(slider, 3);
            mouseMove(slider, third.x, third.y);
            // The store holds the preset before the drag ends.
            compare(SettingsFixture.storeNumber("downloadLimitBytesPerSecond"), 262144);
            const seventh = stopPoint(slider, 7);
            mouseMove(slider, seventh.x, seventh.y);
            compare(SettingsFixture.storeNumber("downloadLimitBytesPerSecond"), 5242880);
            mouseRelease(slider, seventh.x, seventh.y);
            tryCompare(item(panel, "downloadLimitSlider"), "presetText", "5.0 MB/s");
            tryVerify(() => Number(SettingsFixture.stored("download_limit_bps")) === 5242880);
        }

        function test_sliderShowsChangesMadeElsewhere() {
            const panel = makePanel();
            // The upload slider writes through; moving it leaves the download limit alone.
            const upload = item(item(panel, "uploadLimitSlider"), "slider");
            const stop = stopPoint(upload, 11);
            mouseClick(upload, stop.x, stop.y);
            compare(SettingsFixture.storeNumber("uploadLimitBytesPerSecond"), 104857600);
            compare(SettingsFixture.storeNumber("downloadLimitBytesPerSecond"), 0);
            tryCompare(item(panel, "uploadLimitSlider"), "presetText", "100 MB/s");
            compare(item(panel, "downloadLimitSlider").presetText, "Unlimited");

            // Limits changed elsewhere move the sliders and the meter at once.
            SettingsFixture.setLimitsElsewhere(2097152, 104857600);
            compare(item(panel, "downloadLimitSlider").presetText, "2.0 MB/s");
            compare(item(item(panel, "downloadLimitSlider"), "slider").value, 6);
            compare(item(panel, "maxUsageSlider").presetText, "100 MB");
            compare(item(panel, "usageText").text, "0 B of 100 MB used");
        }

        function test_usage_data() {
            const GiB = 1073741824;
            return [
                { tag: "no limit", used: 5 * 1048576, limit: 0, text: "5.0 MB used", percent: "",
                  fraction: 0, reached: false },
                { tag: "half used", used: GiB / 2, limit: GiB, text: "512 MB of 1.0 GB used",
                  percent: "50%", fraction: 0.5, reached: false },
                { tag: "limit reached", used: GiB, limit: GiB, text: "1.0 GB of 1.0 GB used",
                  percent: "100%", fraction: 1, reached: true },
                { tag: "over the limit", used: 2 * GiB, limit: GiB, text: "2.0 GB of 1.0 GB used",
                  percent: "100%", fraction: 1, reached: true }
            ];
        }

        function test_usage(data) {
            const panel = makePanel(data.used, { max_usage_bytes: data.limit });
            const track = item(panel, "usageTrack");
            const bar = item(panel, "usageBar");
            compare(item(panel, "usageText").text, data.text);
            compare(item(panel, "usagePercent").visible, data.percent !== "");
            if (data.percent !== "")
                compare(item(panel, "usagePercent").text, data.percent);
            fuzzyCompare(bar.width, track.width * data.fraction, 0.5);
            compare(bar.color, Qt.color(data.reached ? "#B00020" : "#1D7DFE"));
            compare(item(panel, "usageWarning").visible, data.reached);
            compare(item(panel, "resetUsageButton").enabled, true);
        }

        function test_resetUsageAtTheLimit() {
            const GiB = 1073741824;
            const panel = makePanel(GiB, { max_usage_bytes: GiB });
            compare(item(panel, "usageWarningText").text,
                    "Usage limit reached. Downloads are paused until you raise the limit or reset the usage.");
            verify(item(panel, "usageWarning").visible);
            mouseClick(item(panel, "resetUsageButton"));
            compare(SettingsFixture.usedBytes(), 0);
            compare(item(panel, "usageText").text, "0 B of 1.0 GB used");
            compare(item(panel, "usagePercent").text, "0%");
            compare(item(panel, "usageBar").width, 0);
            verify(!item(panel, "usageWarning").visible);
            verify(!item(panel, "resetUsageButton").enabled);
            tryVerify(() => Number(SettingsFixture.stored("download_usage_v1")) === 0);
        }

        function test_usageSliderToUnlimited() {
            const GiB = 1073741824;
            const panel = makePanel(GiB, { max_usage_bytes: GiB });
            const slider = item(item(panel, "maxUsageSlider"), "slider");
            const start = stopPoint(slider, 4);
            const zero = stopPoint(slider, 0);
            mousePress(slider, start.x, start.y);
            mouseMove(slider, zero.x, zero.y);
            mouseRelease(slider, zero.x, zero.y);
            compare(SettingsFixture.storeNumber("maxUsageBytes"), 0);
            tryCompare(item(panel, "maxUsageSlider"), "presetText", "Unlimited");
            compare(item(panel, "usageText").text, "1.0 GB used");
            verify(!item(panel, "usagePercent").visible);
            verify(!item(panel, "usageWarning").visible);
            compare(item(panel, "usageBar").width, 0);
            // The badge of a zero preset is dimmed white rather than the slider's colour.
            const badge = item(item(panel, "maxUsageSlider"), "sliderBadge");
            compare(badge.text, "Unlimited");
            compare(badge.color, Qt.rgba(1, 1, 1, 0.6));
        }

        function test_applyPort_data() {
            return [
                { tag: "below the range", text: "80", error: true },
                { tag: "above the range", text: "70000", error: true },
                { tag: "empty", text: "", error: true },
                { tag: "letters", text: "abc", error: true },
                { tag: "a fraction", text: "9000.5", error: true },
                { tag: "blanks around", text: " 9000 ", error: false, port: 9000 },
                { tag: "lowest", text: "1024", error: false, port: 1024 },
                { tag: "highest", text: "65535", error: false, port: 65535 },
                { tag: "the same port", text: "8765", error: false, port: 8765 }
            ];
        }

        function test_applyPort(data) {
            const panel = makePanel();
            const field = item(panel, "portField");
            field.text = data.text;
            mouseClick(item(panel, "applyPortButton"));
            if (data.error) {
                compare(item(item(panel, "portFormField"), "fieldMessage").text, "Use a port between 1024 and 65535.");
                verify(item(item(panel, "portFormField"), "fieldMessage").visible);
                compare(SettingsFixture.settings.extensionPort, 8765);
                wait(50);
                compare(noticeSpy.count, 0);
                verify(SettingsFixture.stored("extension_port") === undefined);
                return;
            }
            verify(!item(item(panel, "portFormField"), "fieldMessage").visible);
            compare(SettingsFixture.settings.extensionPort, data.port);
            tryCompare(noticeSpy, "count", 1);
            // A new port moves the running bridge there; the same port moves nothing, and the
            // bridge of this screen was never started on it.
            compare(noticeSpy.signalArguments[0][0], data.port === 8765
                    ? "Browser bridge port set to 8765"
                    : "Browser bridge now listens on port " + data.port);
            if (data.port === 8765)
                verify(SettingsFixture.stored("extension_port") === undefined);
            else
                compare(Number(SettingsFixture.stored("extension_port")), data.port);
        }

        function test_portAppliesOnEnter() {
            const panel = makePanel();
            const port = SettingsFixture.freePort();
            const field = item(panel, "portField");
            field.forceActiveFocus();
            field.selectAll();
            for (const digit of String(port))
                keyClick(digit);
            compare(field.text, String(port));
            keyClick(Qt.Key_Return);
            compare(SettingsFixture.settings.extensionPort, port);
            tryCompare(noticeSpy, "count", 1, 10000);
            compare(noticeSpy.signalArguments[0][0], "Browser bridge now listens on port " + port);
            compare(SettingsFixture.server.port, port);
            verify(SettingsFixture.server.isRunning);
        }

        // The port another program holds: the notice tells the bridge's failure, never that it
        // listens there.
        function test_portTakenIsToldInTheNotice() {
            const panel = makePanel();
            const port = SettingsFixture.takePort();
            verify(port > 0);
            item(panel, "portField").text = String(port);
            mouseClick(item(panel, "applyPortButton"));
            tryCompare(noticeSpy, "count", 1, 10000);
            const notice = noticeSpy.signalArguments[0][0];
            verify(notice.startsWith("Browser bridge is not listening: Port " + port + " is unavailable"), notice);
            verify(!SettingsFixture.server.isRunning);
            compare(item(panel, "statusText").text, SettingsFixture.server.lastError);
        }

        function test_portErrorClearsOnEdit() {
            const panel = makePanel();
            const field = item(panel, "portField");
            field.text = "80";
            mouseClick(item(panel, "applyPortButton"));
            verify(item(item(panel, "portFormField"), "fieldMessage").visible);
            // A valid port typed over the wrong one.
            field.forceActiveFocus();
            field.selectAll();
            keyClick(Qt.Key_9);
            verify(!item(item(panel, "portFormField"), "fieldMessage").visible, "an edit clears the error");
            keyClick(Qt.Key_0);
            keyClick(Qt.Key_0);
            keyClick(Qt.Key_0);
            compare(field.text, "9000");
            // Enter applies the port like the Apply button.
            keyClick(Qt.Key_Return);
            compare(SettingsFixture.settings.extensionPort, 9000);
            tryCompare(noticeSpy, "count", 1, 10000);
        }

        function test_bridgeStatus() {
            const panel = makePanel();
            const port = SettingsFixture.startServer();
            compare(item(panel, "statusText").text, "Listening on port " + port + ".");
            compare(item(panel, "statusDot").color, Qt.color("#4CAF50"));
            compare(item(panel, "statusText").color, Qt.color("#4CAF50"));
            compare(item(panel, "addressText").text, "http://127.0.0.1:" + port);

            // Turning the bridge switch off: the instructions say so and dim; once the bridge
            // stops, the status line says it is not listening.
            mouseClick(switchOf(panel, "bridgeRow"));
            compare(SettingsFixture.settings.extensionEnabled, false);
            tryCompare(item(panel, "instructionsHeading"), "text", "Bridge is turned off");
            compare(item(panel, "instructionsIcon").name, "info");
            compare(item(panel, "instructionsIcon").color, Qt.color("#FF9800"));
            for (const step of ["instructionsStep1", "instructionsStep2", "instructionsStep3"])
                fuzzyCompare(item(panel, step).color.a, 0.35, 0.01);
            SettingsFixture.stopServer();
            compare(item(panel, "statusText").text, "Not listening.");
            compare(item(panel, "statusDot").color, Qt.color("#FF9800"));
            compare(item(panel, "statusText").color, Qt.color("#FF9800"));
        }

        function test_bridgeBindFailureShows() {
            const panel = makePanel();
            verify(!SettingsFixture.startServerOnTakenPort());
            const status = item(panel, "statusText").text;
            verify(status.startsWith("Port " + SettingsFixture.server.port + " is unavailable ("), status);
            verify(status.endsWith(")."), status);
            compare(item(panel, "statusDot").color, Qt.color("#FF9800"));
            // After stopping, the last error stays.
            SettingsFixture.stopServer();
            compare(item(panel, "statusText").text, status);
        }

        function test_folderPicker_data() {
            return [
                { tag: "chosen", answer: "choose", text: "  /srv/files/kvt  ",
                  notice: "Downloads will be saved to   /srv/files/kvt  ", stored: "/srv/files/kvt" },
                { tag: "cancelled", answer: "cancel", text: "", notice: "", stored: "" },
                { tag: "failed", answer: "fail", text: "no portal answered",
                  notice: "Could not open the folder picker: no portal answered", stored: "" }
            ];
        }

        function test_folderPicker(data) {
            const picker = createTemporaryObject(pickerComponent, root);
            const panel = makePanel(0, {}, picker);
            mouseClick(item(panel, "chooseFolderButton"));
            verify(picker.pending);
            compare(picker.lastLabel, "Use this folder");
            if (data.answer === "choose")
                picker.choose(data.text);
            else if (data.answer === "cancel")
                picker.cancel();
            else
                picker.fail(data.text);
            verify(!picker.pending);
            if (data.notice !== "") {
                tryCompare(noticeSpy, "count", 1);
                compare(noticeSpy.signalArguments[0][0], data.notice);
            } else {
                wait(50);
                compare(noticeSpy.count, 0);
            }
            compare(SettingsFixture.settings.downloadDirectory, data.stored);
            compare(item(panel, "useDefaultButton").enabled, data.stored !== "");
            if (data.stored === "") {
                compare(item(panel, "folderPath").text, "System Downloads folder");
                verify(SettingsFixture.stored("download_directory") === undefined);
                return;
            }
            compare(item(panel, "folderPath").text, data.stored);
            tryVerify(() => SettingsFixture.stored("download_directory") === data.stored);
            // "Use default" forgets the folder again.
            mouseClick(item(panel, "useDefaultButton"));
            compare(SettingsFixture.settings.downloadDirectory, "");
            tryCompare(item(panel, "folderPath"), "text", "System Downloads folder");
            verify(!item(panel, "useDefaultButton").enabled);
            tryVerify(() => SettingsFixture.stored("download_directory") === undefined);
        }

        function test_systemFolderDialog() {
            // Without a picker of its own the screen asks the system's folder dialog where it
            // uses that (on Windows).
            const panel = makePanel();
            const picker = panel.folderPicker;
            picker.useSystemDialog = true;
            mouseClick(item(panel, "chooseFolderButton"));
            verify(picker.pending);
            tryCompare(picker.dialog, "visible", true);
            compare(picker.dialog.acceptLabel, "Use this folder");
            picker.dialog.reject();
            tryCompare(picker, "pending", false);
            wait(50);
            compare(noticeSpy.count, 0);

            mouseClick(item(panel, "chooseFolderButton"));
            tryCompare(picker.dialog, "visible", true);
            picker.dialog.selectedFolder = "file://" + SettingsFixture.downloadFolder;
            picker.dialog.accept();
            tryCompare(noticeSpy, "count", 1);
            compare(SettingsFixture.settings.downloadDirectory, SettingsFixture.downloadFolder);
            compare(noticeSpy.signalArguments[0][0], "Downloads will be saved to " + SettingsFixture.downloadFolder);
        }

        // The folder browser's parts are in its content and its footer.
        function inBrowser(browser, name) {
            const found = findChild(browser.contentItem, name) ?? findChild(browser.footer, name);
            verify(found, name + " exists in the folder browser");
            return found;
        }

        function folderNames(browser) {
            const names = [];
            for (let i = 0; i < browser.folders.count; ++i)
                names.push(browser.folders.get(i, "fileName"));
            return names;
        }

        function test_folderBrowser() {
            // Elsewhere than on Windows the screen's own folder browser answers, in the dark
            // look: it opens where downloads go now and lists the folders (not the files, not
            // the hidden ones); a click opens one, Up and Backspace go up, a typed path is
            // opened or refused, and the folder shown is the one stored.
            const tree = SettingsFixture.makeTree(["Movies/Old", "Music", ".hidden", "Books/Maps"],
                                                  ["notes.txt"]);
            const panel = makePanel(0, { download_directory: tree + "/Movies" });
            const picker = panel.folderPicker;
            verify(!picker.useSystemDialog);
            const browser = picker.browser;
            mouseClick(item(panel, "chooseFolderButton"));
            tryCompare(browser, "opened", true);
            const path = inBrowser(browser, "folderPath");
            const list = inBrowser(browser, "folderList");
            compare(inBrowser(browser, "folderAccept").text, "Use this folder");
            compare(path.text, tree + "/Movies");
            tryVerify(() => folderNames(browser).join() === "Old");
            verify(list.activeFocus);

            mouseClick(inBrowser(browser, "folderUp"));
            compare(path.text, tree);
            tryVerify(() => folderNames(browser).join() === "Books,Movies,Music");
            tryVerify(() => findChild(list, "folderRow_Music") !== null);
            mouseClick(findChild(list, "folderRow_Music"));
            compare(path.text, tree + "/Music");
            tryCompare(inBrowser(browser, "noFolders"), "visible", true);

            // A path that names no folder is refused where it was typed.
            mouseClick(path);
            path.text = "~/no-such-folder-here";
            keyClick(Qt.Key_Return);
            compare(inBrowser(browser, "folderPathError").text,
                    "There is no folder ~/no-such-folder-here");
            compare(browser.folder.toString(), "file://" + tree + "/Music");
            path.text = tree + "/Books";
            keyClick(Qt.Key_Return);
            compare(path.text, tree + "/Books");
            verify(!inBrowser(browser, "folderPathError").visible);
            verify(list.activeFocus);

            // The keyboard: Backspace goes up, Down and Enter open the first folder.
            keyClick(Qt.Key_Backspace);
            compare(path.text, tree);
            tryVerify(() => folderNames(browser).length === 3);
            keyClick(Qt.Key_Down);
            keyClick(Qt.Key_Return);
            compare(path.text, tree + "/Books");

            mouseClick(inBrowser(browser, "folderAccept"));
            tryCompare(noticeSpy, "count", 1);
            compare(noticeSpy.signalArguments[0][0], "Downloads will be saved to " + tree + "/Books");
            compare(SettingsFixture.settings.downloadDirectory, tree + "/Books");
            verify(!picker.pending);
            tryCompare(browser, "visible", false);

            // Asked again, it opens there; Escape answers as cancelled and stores nothing.
            mouseClick(item(panel, "chooseFolderButton"));
            tryCompare(browser, "opened", true);
            compare(path.text, tree + "/Books");
            keyClick(Qt.Key_Escape);
            tryCompare(picker, "pending", false);
            compare(SettingsFixture.settings.downloadDirectory, tree + "/Books");
            compare(noticeSpy.count, 1);
        }

        function test_pickerAnsweringAtOnce() {
            // A picker that answers while it is being asked still gets its folder stored.
            const picker = createTemporaryObject(pickerComponent, root);
            picker.requested.connect(() => picker.choose(SettingsFixture.downloadFolder));
            const panel = makePanel(0, {}, picker);
            mouseClick(item(panel, "chooseFolderButton"));
            tryCompare(noticeSpy, "count", 1);
            compare(SettingsFixture.settings.downloadDirectory, SettingsFixture.downloadFolder);
        }
    }
}
