pragma ComponentBehavior: Bound

import QtQuick

// The tile of a file category.
SideBarNavTile {
}
