pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme
import Kvt.Shared
import Kvt.List
import Kvt.Settings
import Kvt.Menu

// The tile of a file category.
SideBarNavTile {
}
