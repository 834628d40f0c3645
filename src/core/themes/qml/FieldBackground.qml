pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme

// The filled, rounded box behind every text field; its border takes the accent while the field
// has the keyboard, and red while the field shows an error.
Rectangle {
    id: box

    property bool focused: false
    property bool error: false

    implicitHeight: AppTheme.dark.controlHeight
    radius: AppTheme.dark.radius
    color: AppTheme.dark.fieldFill
    border.width: 1
    border.color: box.error ? AppTheme.dark.dangerText
                            : box.focused ? AppTheme.dark.fieldFocusedBorder : AppTheme.dark.fieldBorder
}
