pragma ComponentBehavior: Bound

import QtQuick
import Kvt.Theme
import Kvt.Shared
import Kvt.List
import Kvt.Settings
import Kvt.Menu

// The tile of an application page (Settings, About).
SideBarNavTile {
}
