pragma ComponentBehavior: Bound

import QtQuick
import Kvt

// The tile of a file category.
SideBarNavTile {
}
