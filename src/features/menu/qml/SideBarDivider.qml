pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme
import Kvt.Shared
import Kvt.List
import Kvt.Settings
import Kvt.Menu

// A thin horizontal rule between parts of the sidebar.
Rectangle {
    implicitHeight: 1
    color: AppTheme.dark.divider
}
