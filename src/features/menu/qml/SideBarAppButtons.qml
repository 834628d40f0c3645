pragma ComponentBehavior: Bound

import QtQuick
import Kvt

// The tile of an application page (Settings, About).
SideBarNavTile {
}
