// Nocturo's full-screen effects let every click through to the windows beneath and end at the first
// left or right click anywhere. A Wayland compositor tells no program of clicks in other programs'
// windows, so this effect, which Nocturo loads while it runs, closes Nocturo's full-screen effects at
// such a click; the click itself goes on to the window beneath. It tells nothing else.
const leftButton = 1;
const rightButton = 2;

function coversItsScreen(w) {
    const g = w.geometry;
    const s = w.screen ? w.screen.geometry : null;
    return s !== null && g.x === s.x && g.y === s.y && g.width === s.width && g.height === s.height;
}

// Nocturo's effects are its ordinary native windows that cover a screen (the clear surface that
// catches clicks beside one of its menus is an on-screen display); a Wayland client's class is its
// program's file name.
function isNocturoEffect(w) {
    return w.waylandClient && w.normalWindow && !w.deleted && w.windowClass.split(" ").pop() === "nocturo"
        && coversItsScreen(w);
}

effects.mouseChanged.connect(function (pos, oldPos, buttons, oldButtons) {
    if ((buttons & ~oldButtons & (leftButton | rightButton)) === 0)
        return;
    effects.stackingOrder.filter(isNocturoEffect).forEach(function (w) { w.closeWindow(); });
});
