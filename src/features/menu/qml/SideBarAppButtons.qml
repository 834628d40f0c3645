pragma ComponentBehavior: Bound

import QtQuick

// The tile of an application page (Settings, About).
SideBarNavTile {
}
