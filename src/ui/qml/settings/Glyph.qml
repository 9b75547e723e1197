import QtQuick

// The few symbols the panes draw: copy, bin, lock and search are drawn; the rest are characters
// every installed font has.
Item {
    id: glyph
    property string name
    property color color: theme.colors.secondary
    implicitWidth: 14
    implicitHeight: 14

    Text {
        anchors.centerIn: parent
        visible: ["check", "xmark", "pencil", "arrow"].indexOf(glyph.name) >= 0
        text: ({ "check": "\u2713", "xmark": "\u2715", "pencil": "\u270E", "arrow": "\u2192" })[glyph.name] || ""
        color: glyph.color
        font.family: "DejaVu Sans"
        font.pixelSize: 13
    }
    // copy: two overlapping sheets
    Item {
        anchors.fill: parent
        visible: glyph.name === "copy"
        Rectangle { x: 4; y: 1; width: 9; height: 9; radius: 2; color: "transparent"; border.color: glyph.color; border.width: 1.4 }
        Rectangle { x: 1; y: 4; width: 9; height: 9; radius: 2; color: theme.colors.card; border.color: glyph.color; border.width: 1.4 }
    }
    // bin: a lid and a body
    Item {
        anchors.fill: parent
        visible: glyph.name === "bin"
        Rectangle { x: 1; y: 2; width: 12; height: 1.5; color: glyph.color }
        Rectangle { x: 5; y: 0; width: 4; height: 2.5; color: "transparent"; border.color: glyph.color; border.width: 1.2 }
        Rectangle { x: 2.5; y: 4; width: 9; height: 10; radius: 1.5; color: "transparent"; border.color: glyph.color; border.width: 1.4 }
    }
    // lock: a shackle and a body
    Item {
        anchors.fill: parent
        visible: glyph.name === "lock"
        Rectangle { x: 3.5; y: 0.5; width: 7; height: 9; radius: 3.5; color: "transparent"; border.color: glyph.color; border.width: 1.4 }
        Rectangle { x: 1.5; y: 6; width: 11; height: 8; radius: 1.5; color: glyph.color }
    }
    // search: a lens and a handle
    Item {
        anchors.fill: parent
        visible: glyph.name === "search"
        Rectangle { x: 1; y: 1; width: 9; height: 9; radius: 4.5; color: "transparent"; border.color: glyph.color; border.width: 1.5 }
        Rectangle { x: 9; y: 10; width: 5; height: 1.6; rotation: 45; color: glyph.color }
    }
}
