pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme

// A thin horizontal rule between parts of the sidebar.
Rectangle {
    implicitHeight: 1
    color: AppTheme.dark.divider
}
